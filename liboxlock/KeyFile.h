// The System V semaphore of a lock, for the programs that take it before the POSIX one: the set
// that the key file names (ftok), and the key file's count of the users of all processes that
// made or joined it ("%d", an empty file counts 0). The library's users also keep, in the first
// four bytes of their users' file, how many of them counted themselves in the key file, so that
// the last of them to leave counts them all out.
#pragma once

#include <string>

#include "LockFiles.h"

namespace oxlock {

class KeyFile {
public:
    // The count in a key file as the documented programs write it: -1 when the text is not a
    // whole number (then the count is not touched).
    static int LoadNumber(int fd);
    static void WriteNumber(int fd, int number);

    // Makes or joins the set of the key file at the path (making the key file when missing),
    // and counts this user in the key file and in the users' file (usersFd): the set's id, or
    // -1 (the lock then rests on the POSIX semaphore alone). Never waits: a key file locked this
    // instant leaves the request without a set. A set that stood before its key file is not
    // joined while that key file stands.
    int Join(const std::string& path, int usersFd);
    // For the last user of the library to leave: counts every user that the users' file counts
    // out of the key file and, when the key file then counts nobody, removes the set and the key
    // file if nobody holds or waits for the set. False when the key file is locked this instant
    // (the count is left to a later leaver).
    bool CountOut(const std::string& path, int usersFd, int set) const;
    // A child's object: a new user, that knows no key file yet.
    void Forget() { foreign_ = FileId{}; }

private:
    // A key file whose set was found not to be this lock's.
    FileId foreign_;
};

// The set taken when it is free, never waited for, with undo (the kernel gives back what a
// process took when it ends): false when it is held, or gone (errno EIDRM or EINVAL).
bool TakeSet(int set);
// The set given back: up to 1 when it holds 0; left as it is when something else raised it
// meanwhile (its maker's late first value, a program's give-back without a hold).
void GiveSetBack(int set);

}  // namespace oxlock
