/*
 * Collects the numeric addresses of the host's wired interfaces. updateIPAddresses walks the list
 * from getifaddrs, keeps the interfaces that isNetworkIFAddress accepts, and turns the address
 * families chosen by flags into text through numericAddress. InterfaceList owns the system's list
 * and frees it on every return.
 */
#include "Network.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "HostText.h"
#include "QSysInfo.h"

namespace qsys {

bool isNetworkIFAddress(std::string_view interfaceName) {
    return startsWith(interfaceName, "en") || startsWith(interfaceName, "eth");
}

}  // namespace qsys

namespace {

struct InterfaceList {
    ifaddrs* head = nullptr;
    ~InterfaceList() {
        if (head != nullptr) {
            freeifaddrs(head);
        }
    }
};

// Numeric text of an address; a zone suffix ("%eth0" of link-local addresses) is dropped.
bool numericAddress(const sockaddr* address, socklen_t size, std::string& text) {
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST keeps this from looking up a host name.
    if (getnameinfo(address, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return false;
    }
    text = qsys::cutoffString(host, "%");
    return true;
}

}  // namespace

bool QSysInfo::updateIPAddresses(uint32_t flags) {
    // Cleared first, so a failed query leaves no old addresses.
    ipAddresses_.clear();
    InterfaceList list;
    if (getifaddrs(&list.head) != 0) {
        return false;
    }
    for (const ifaddrs* entry = list.head; entry != nullptr; entry = entry->ifa_next) {
        // The list has one entry per address, so an interface may come up several times; an entry
        // without an address has a null ifa_addr.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr ||
            !qsys::isNetworkIFAddress(entry->ifa_name)) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        std::string text;
        if ((flags & QSYS_IP_V4) != 0 && family == AF_INET) {
            if (numericAddress(entry->ifa_addr, sizeof(sockaddr_in), text)) {
                ipAddresses_.push_back(text);
            }
        } else if ((flags & QSYS_IP_V6) != 0 && family == AF_INET6) {
            if (numericAddress(entry->ifa_addr, sizeof(sockaddr_in6), text)) {
                ipAddresses_.push_back(text);
            }
        }
    }
    return true;
}
