#pragma once
// The documents layer's entry: install() puts its behaviour into the
// document record's hook table (fileinfoclass::Hooks).  The main window calls
// it once while it is built; tests call it before making records.
class StrStore;
class fileinfoclass;

namespace KyDocuments {
void install();
// The Results text of a document's Open Documents row: "03e,12w", "07 finds",
// "120 repl.", or empty without a result.
StrStore &getOpenDocs_Results(const fileinfoclass &doc, StrStore &out);
} // namespace KyDocuments
