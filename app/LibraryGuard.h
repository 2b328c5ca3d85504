#pragma once
// A database file that SQLite cannot read as a sound database is moved
// aside as "<name>.corrupt" (its log and shared-memory files with it), so
// the owner starts an empty one and the damaged file stays for inspection.
namespace velto {

// devicePath names the database. 1 when a damaged file was moved aside,
// 0 when the file is missing or sound.
int setAsideCorruptDatabase(const char* devicePath);

}  // namespace velto
