#pragma once
// The documents layer's entry: install() puts its behaviour into the
// document record's hook table (fileinfoclass::Hooks).  The main window calls
// it once while it is built; tests call it before making records.
namespace KyDocuments {
void install();
} // namespace KyDocuments
