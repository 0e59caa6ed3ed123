/*
 * Looks up USB vendor and product names by number in a small usb.ids written to a temporary tree,
 * which HG_SYSTEM_ROOT makes the library read. The return value and the two names are checked
 * separately, because a vendor can be known while its product is not.
 */
#include <gtest/gtest.h>

#include "UsbDevices.h"
#include "support/TestHost.h"

using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;

namespace {

// A small usb.ids in the published layout: vendors, their products, interfaces, classes.
const char kUsbIds[] =
    "#\n# List of USB ID's\n#\n"
    "# Syntax:\n# vendor  vendor_name\n#\tdevice  device_name\n\n"
    "0409  NEC Corp.\n"
    "\t0011  PC98 Series Layout Keyboard Mouse\n"
    "\t8000  Hub Plus\n"
    "\t\t00  interface of 8000\n"
    "1d6b  Linux Foundation\n"
    "\t0002  2.0 root hub\n"
    "\t0003  3.0 root hub\n"
    "abcd  Lower Case Vendor\n"
    "\tbeef  Lower product\n"
    "0001  \n"
    "ffff  Last Vendor\n"
    "\t0001  Only product\n"
    "\n"
    "# List of known device classes\n"
    "C 00  (Defined at Interface level)\n"
    "\t01  Audio\n";

// One lookup with its expected outcome. A true result with an empty productName means that the
// vendor was found but not the product.
struct Lookup {
    uint16_t vendor;
    uint16_t product;
    bool result;
    const char* vendorName;
    const char* productName;
};

TEST(UsbIds, NamesComeFromTheVendorAndItsProductLines) {
    // Ids compare as numbers, so 0xABCD finds the line "abcd". Product 0x0011 exists only under
    // 0409, so asking for it under 1d6b must not pick it up.
    const Lookup cases[] = {
        {0x1d6b, 0x0003, true, "Linux Foundation", "3.0 root hub"},
        {0x0409, 0x8000, true, "NEC Corp.", "Hub Plus"},
        {0xABCD, 0xBEEF, true, "Lower Case Vendor", "Lower product"},
        {0x1d6b, 0x0011, true, "Linux Foundation", ""},  // product lines ended at a vendor
        {0x0409, 0x0000, true, "NEC Corp.", ""},         // the interface "00" never matches
        {0xffff, 0x0002, true, "Last Vendor", ""},       // a blank line ends the products
        {0x0001, 0x0000, false, "", ""},                 // a vendor line without a name
        {0x1234, 0x0001, false, "", ""},
    };
    TempDir root;
    ScopedEnv env("HG_SYSTEM_ROOT", root.path());
    root.write("usr/share/hwdata/usb.ids", kUsbIds);
    for (const Lookup& c : cases) {
        // Fresh strings for each case, so a name left by an earlier lookup cannot satisfy a later
        // check.
        std::string vendorName, productName;
        EXPECT_EQ(qsys::getNameVendorProduct(c.vendor, c.product, vendorName, productName),
                  c.result)
            << std::hex << c.vendor << ":" << c.product;
        EXPECT_EQ(vendorName, c.vendorName);
        EXPECT_EQ(productName, c.productName);
    }
}

TEST(UsbIds, DebiansLocationServesWhenHwdataHasNone) {
    TempDir root;
    ScopedEnv env("HG_SYSTEM_ROOT", root.path());
    std::string vendorName, productName;
    // The failed lookup comes first on purpose: the second one succeeds only if the missing file
    // was not remembered.
    EXPECT_FALSE(qsys::getNameVendorProduct(0x1d6b, 0x0002, vendorName, productName));
    root.write("usr/share/misc/usb.ids", kUsbIds);
    EXPECT_TRUE(qsys::getNameVendorProduct(0x1d6b, 0x0002, vendorName, productName));
    EXPECT_EQ(productName, "2.0 root hub");
}

TEST(UsbIds, AFileEndingInTheProductLinesReportsFalseButKeepsTheVendor) {
    TempDir root;
    ScopedEnv env("HG_SYSTEM_ROOT", root.path());
    // No line feed ends this file, so the last product line must be read without its terminator.
    root.write("usr/share/hwdata/usb.ids", "ffff  Last Vendor\n\t0001  Only product");
    std::string vendorName, productName;
    EXPECT_TRUE(qsys::getNameVendorProduct(0xffff, 0x0001, vendorName, productName));
    EXPECT_EQ(productName, "Only product");
    // Emptied so that the name found by the first lookup is not mistaken for a result of the
    // second.
    productName.clear();
    // The same ids give true when a blank line follows the products. Here the file ends first, so
    // the result is false although the vendor was found, and false therefore does not mean that
    // both names are empty.
    EXPECT_FALSE(qsys::getNameVendorProduct(0xffff, 0x0002, vendorName, productName));
    EXPECT_EQ(vendorName, "Last Vendor");
    EXPECT_EQ(productName, "");
}

TEST(UsbIds, IdTextsMustBeFourHexadecimalCharacters) {
    // The number -1 marks a text that must be refused: five characters with a tab, too short, not
    // hexadecimal, or empty.
    const std::pair<const char*, int> cases[] = {{"1d6b", 0x1d6b}, {"ABCD", 0xabcd}, {"\t0002", -1},
                                                 {"00", -1},       {"zzzz", -1},     {"", -1}};
    for (const auto& [text, number] : cases) {
        uint16_t value = 0;
        EXPECT_EQ(qsys::convertIDStringToNumber(text, value), number >= 0) << text;
        // The value is checked only after a success; nothing is expected of it when the text is
        // refused.
        if (number >= 0) {
            EXPECT_EQ(value, number);
        }
    }
}

}  // namespace
