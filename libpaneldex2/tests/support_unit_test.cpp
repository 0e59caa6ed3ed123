/*
 * Checks the text helpers, the loader for shared libraries and the wrappers around the system
 * libraries. The text tests compare plain values, while the library tests open real files and so
 * depend on what the machine has installed. The wrappers are shared through Instance(), so a
 * release() in a test acts on the same object that other callers get.
 */
#include <gtest/gtest.h>

#include "MiDynamicLibrary.h"
#include "MiLibraries.h"
#include "MiLogger.h"

TEST(TextHelpers, Components) {
    // The text is cut at the first separator and the rest is dropped; this is not a trim of
    // spaces.
    EXPECT_EQ(MiStringTrim("CG2700X-BK-2", "-"), "CG2700X");
    EXPECT_EQ(MiStringTrim("CG2700X", "-"), "CG2700X");
    EXPECT_EQ(MiStringGetLastComponentOf("/a/b/profile.icc", "/"), "profile.icc");
    // With no separator the result is empty, not the whole text, so a caller with a bare file name
    // must handle that itself.
    EXPECT_EQ(MiStringGetLastComponentOf("profile.icc", "/"), "");
    // The first component keeps its separator, while the last component drops it.
    EXPECT_EQ(MiStringGetFirstComponent("a,b,c", ","), "a,");
    EXPECT_EQ(MiStringGetFirstComponent("abc", ","), "");
    EXPECT_EQ(MiStringGetLastComponent("a::b::c", "::"), "c");
    // Here the second argument is a set of characters: the cut comes after '=', the earlier of the
    // two.
    EXPECT_EQ(MiStringGetFirstComponentOf("key=value;x", "=;"), "key=");
    // Leading, doubled and trailing separators yield no empty pieces.
    EXPECT_EQ(MiStringSplit(",a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(MiStringSplit("", ",").empty());
}

TEST(TextHelpers, PredicatesCaseAndReplace) {
    EXPECT_TRUE(MiStringBegins("XWAYLAND0", "XWAYLAND"));
    EXPECT_FALSE(MiStringBegins("DP-XWAYLAND", "XWAYLAND"));
    EXPECT_TRUE(MiStringContains("DP-XWAYLAND", "XWAYLAND"));
    EXPECT_TRUE(MiStringEnds("file.icc", ".icc"));
    EXPECT_FALSE(MiStringEnds("file.icc.bak", ".icc"));
    std::string text = "Abc";
    MiStringToUpper(text);
    EXPECT_EQ(text, "ABC");
    MiStringToLower(text);
    EXPECT_EQ(text, "abc");
    std::string replaced = "aaa";
    MiStringReplace(replaced, "a", "aa");  // resumes after each insertion: no endless growth
    EXPECT_EQ(replaced, "aaaaaa");
    // An empty search text would match at every position, so it must leave the text as it is.
    MiStringReplace(replaced, "", "x");
    EXPECT_EQ(replaced, "aaaaaa");
}

TEST(DynamicLibrary, JoinsFoldersWithOneSlash) {
    EXPECT_EQ(MiDynamicLibrary::joinedPath("/usr/lib", "libX11.so.6"), "/usr/lib/libX11.so.6");
    EXPECT_EQ(MiDynamicLibrary::joinedPath("/usr/lib/", "libX11.so.6"), "/usr/lib/libX11.so.6");
    // An empty folder adds no slash; "/libX11.so.6" would name a file in the root folder.
    EXPECT_EQ(MiDynamicLibrary::joinedPath("", "libX11.so.6"), "libX11.so.6");
}

TEST(DynamicLibrary, LoadsFromFoldersAndOnlyOnce) {
    MiDynamicLibrary library;
    EXPECT_FALSE(library.load("libpaneldex2-missing.so"));
    // A failed load leaves the object unloaded, so the same object can try again below.
    EXPECT_FALSE(library.isLoaded());
    // Found through a folder that is not on the search path by name alone.
    library.appendLibraryDir("/nonexistent");
    // The folder added before this one does not exist, and that must not end the search.
    library.appendLibraryDir("/lib/x86_64-linux-gnu/");
    EXPECT_TRUE(library.load("libc.so.6"));
    EXPECT_TRUE(library.isLoaded());
    EXPECT_TRUE(library.load("libpaneldex2-missing.so"));  // loaded: nothing opened again
    library.release();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.isAvailable());
}

// The system libraries of this machine bind completely.
TEST(DynamicLibrary, SystemWrappersAreAvailable) {
    EXPECT_TRUE(MiLibX11::Instance().isAvailable());
    EXPECT_TRUE(MiLibXrandr::Instance().isAvailable());
    EXPECT_TRUE(MiLibglib2::Instance().isAvailable());
    EXPECT_TRUE(MiLibglibmm::Instance().isAvailable());
    EXPECT_TRUE(MiLibgio::Instance().isAvailable());
    EXPECT_TRUE(MiLibcolord::Instance().isAvailable());
    // Unbound members answer their fallbacks without calling anything.
    MiLibXrandr& xrandr = MiLibXrandr::Instance();
    // This unbinds the shared wrapper, so the null arguments below never reach the real library.
    xrandr.release();
    EXPECT_EQ(xrandr.XRRGetCrtcGammaSize(nullptr, 0), 0);
    EXPECT_EQ(xrandr.XRRGetCrtcGamma(nullptr, 0), nullptr);
    // Xlib's Success is 0, so the fallback 1 reads as a failure and the caller leaves the output
    // pointers alone.
    EXPECT_EQ(xrandr.XRRGetOutputProperty(nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                          nullptr, nullptr),
              1);
    xrandr.XRRFreeGamma(nullptr);
    EXPECT_TRUE(MiLibXrandr::Instance().isAvailable());  // Instance() loads it again
}
