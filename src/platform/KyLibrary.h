#pragma once
// Loading shared libraries at run time (what LoadLibrary/GetProcAddress did).
// A library is only ever opened by an absolute path: a bare name would let the
// dynamic linker's search (LD_LIBRARY_PATH, the run path, the cache) pick a
// file planted elsewhere.  A name ending in ".dll" is asked for as ".so".
#include <string>

namespace KyLibrary {

// The library file name as it lies on disk: ".dll" (any case) becomes ".so".
std::u16string nativeName(const std::u16string &name);

// Opens folder + "/" + nativeName(name) with RTLD_NOW | RTLD_LOCAL; null when
// the folder is not absolute, the name holds a '/', or the file cannot be
// loaded (error() then says why).
void *load(const std::u16string &folder, const std::u16string &name);
// The full path load() tries for a name in a folder.
std::u16string pathFor(const std::u16string &folder, const std::u16string &name);

void *symbol(void *module, const char *name);
// Unloads; a null module is ignored.
void unload(void *module);
// The last failure of load() on this thread, empty when none.
std::u16string error();

// The program's own library folder: <program folder>/../lib/quorvale, where
// the program folder is the canonical folder of /proc/self/exe.
std::u16string programLibraryFolder();

} // namespace KyLibrary
