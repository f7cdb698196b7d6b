// What Windows shows in the properties of each shipped program and DLL, read through the
// system's own version API from the unpacked release archive.
//
//   version_resource_test DIR   DIR: the unpacked archive's one folder
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "panel_version.h"

namespace {

std::string directory;

struct Shipped {
    const char* folder; // in the archive
    const char* file;
    // VFT_DLL or VFT_APP, compared with the type in the fixed version block.
    DWORD type;
};

// Loads the version block of one shipped file into data before each test. The pointers that
// VerQueryValueA hands out point into that buffer, so it must outlive their use.
class VersionResource : public ::testing::TestWithParam<Shipped> {
protected:
    void SetUp() override {
        const std::string path = directory + "/" + GetParam().folder + "/" + GetParam().file;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        // The fatal check ends the test before an empty buffer could be queried.
        ASSERT_GT(size, 0u) << path << " has no version resource";
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));
    }
    // Looks up one string under a fixed language and code page block. A resource that files its
    // strings under another block gives "(none)", like a missing name, so a comparison fails with
    // a readable value instead of meeting a null pointer.
    std::string text(const char* name) {
        char* value = nullptr;
        UINT length = 0;
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
            value == nullptr) {
            return "(none)";
        }
        return std::string(value);
    }
    std::vector<char> data;
};

TEST_P(VersionResource, NamesTheReleaseAndTheFile) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path of a single backslash asks for the fixed block; its length is checked before the
    // fields are read.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const unsigned numbers[] = {PANEL_VERSION_NUMBERS};
    EXPECT_EQ(fixed->dwFileVersionMS, numbers[0] << 16 | numbers[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, numbers[2] << 16 | numbers[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, GetParam().type);

    EXPECT_EQ(text("FileVersion"), PANEL_FILE_VERSION);
    EXPECT_EQ(text("ProductVersion"), PANEL_PRODUCT_VERSION);
    EXPECT_NE(text("ProductVersion").find(PANEL_COMMIT), std::string::npos);
    EXPECT_EQ(text("OriginalFilename"), GetParam().file);
    EXPECT_EQ(text("ProductName"), "Tally value editor panel");
    EXPECT_NE(text("FileDescription"), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Archive, VersionResource,
                         ::testing::Values(Shipped{PANEL_FOLDER, "Vantrel.dll", VFT_DLL},
                                           Shipped{TAP_FOLDER, "tap.dll", VFT_DLL},
                                           Shipped{TOOLS_FOLDER, "panelhost.exe", VFT_APP}),
                         [](const ::testing::TestParamInfo<Shipped>& info) {
                             // googletest takes letters, digits and underscores in a test name, so
                             // tap.dll becomes tap_dll.
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return name;
                         });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // DIR must be the one argument left after googletest has removed its flags; SetUp builds its
    // paths from it.
    if (argc != 2) {
        fprintf(stderr, "usage: version_resource_test DIR\n");
        return 2;
    }
    directory = argv[1];
    return RUN_ALL_TESTS();
}
