// What a child does with the descriptors it inherited from the library's records
// (DescriptorRecords.h), as it starts (ProcessNumber.h): alone with the library, a child of fork
// in its handler, a child of a raw clone at its first call. Nothing here allocates: another thread
// of the parent may have held a lock of the memory allocator's at the fork.
//
// A number is closed only while it holds the file a record names there; an open under way is
// found at its number, else among all descriptors by its file: the file it was to give, the file
// its path leads to now, or a file whose path is the record's (the same folder, by its identity,
// and the same name, removed or not). Never by a likeness (an unlinked file, another descriptor
// of the same folder).
#pragma once

namespace oxlock {

// A child whose table is its own: every descriptor that is still the library's file closed, and
// known as closed (another thread of a raw clone's child may fork meanwhile); what is not the
// library's any more forgotten. Also what an earlier start set aside.
void CloseInherited();

// A child that cannot tell whether it shares its parent's table (a raw clone's child where kcmp
// answers nothing; a child of fork whose program's handler calls the library before the library's
// own handler ran): what it inherited is neither closed nor forgotten but set aside, out of the
// way of its own opens and closes.
void SetInheritedAside();

// The library's child handler after such a start: the child is one of fork, its table its own,
// and what was set aside is closed; a number where the child has opened a file of its own since
// (the program closed the inherited one) is left.
void CloseSetAside();

}  // namespace oxlock
