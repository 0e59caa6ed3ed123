// The certificate authorities that the CertificateFile setting names, beside the system's: a
// PEM file or a folder of hashed certificates, read only through what nobody but root and the
// agent's user could change, and judged on the descriptor each is read from.
#pragma once

#include <string>
#include <vector>

namespace hg {
namespace fleetlink {
namespace api {

// The certificate authorities that the CertificateFile setting names, as read and judged for
// one context: the file's text, or the text of each hashed file of the folder.
struct CAFile {
    std::vector<std::string> pems;
};

// Reads the CA file, or the folder of hashed certificates, that the CertificateFile setting
// names, judging everything it is read through (OpenJudged) and what it reached on the
// descriptor it reads: another user's file, or one that group and others may write, could make
// the agent trust a server of anybody's choosing, so it is refused like one the TLS library
// could not use, with the cause in an administrator's words. Only the bytes read here are
// trusted: nothing is read again by name. A pipe of root or of the agent's own is read like a
// file, as its writer sends it; while it waits for the writer, stop (a descriptor, -1 for none)
// readable ends the wait with Poco::Net::ConnectionAbortedException.
// A setting that cannot be used raises Poco::FileException, "The CertificateFile <path> cannot
// be used: <cause>.". An empty path gives no authority.
CAFile ReadCAFile(const std::string& path, int stop = -1);

// What tells a changed CA file or folder, so that it is read and judged again: of the path,
// and in a folder of hashed certificates of each hashed name (the name and what it leads to),
// the size, the times (the change time moves with the owner and the mode too) and which file
// it is; of each folder above the path, what it is judged by: which folder it is, its owner and
// its mode (its times move with every file made or removed in it, /tmp's all the time).
std::vector<long long> CAStamp(const std::string& path);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
