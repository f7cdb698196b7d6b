// Loads the built panel library the way a panel host does, by its file and its one plain
// export, and drives the object through the channel only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "host_link/zarn_client_callback.h"

namespace {

using LoadScript = zarn_client_callback* (*)(zarn_client_callback*, const char*);
using ScriptPtr = std::unique_ptr<zarn_client_callback, zarn_client_deleter>;

// The panel library, loaded for the whole test program.
class PanelLibrary {
public:
    // Failure leaves null members instead of throwing, because the object is built during static
    // initialisation, before a test can report anything. SetUp turns the nulls into readable
    // failures.
    PanelLibrary() {
#if defined(_WIN32)
        module_ = LoadLibraryA(PANEL_LIBRARY_FILE);
        if (module_ != nullptr) {
            // The step through void* avoids a direct cast between unrelated function pointer
            // types, which some compilers warn about.
            load_ = reinterpret_cast<LoadScript>(
                reinterpret_cast<void*>(GetProcAddress(module_, "load_zarn_client_script")));
        }
#else
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later.
        module_ = dlopen(PANEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        if (module_ != nullptr) {
            load_ = reinterpret_cast<LoadScript>(dlsym(module_, "load_zarn_client_script"));
        }
#endif
    }
    // Script objects run code from the library, so they must be gone before it is unloaded. The
    // tests hold them in local variables, while this object is static.
    ~PanelLibrary() {
#if defined(_WIN32)
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
#else
        if (module_ != nullptr) {
            dlclose(module_);
        }
#endif
    }
    bool loaded() const {
        return module_ != nullptr;
    }
    LoadScript load() const {
        return load_;
    }

private:
#if defined(_WIN32)
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
    LoadScript load_ = nullptr;
};

// A host that records the commands and answers device and name look-ups from its own buffers.
class RecordingHost : public zarn_client_callback {
public:
    // Anything but type 5 is read as a command text, so data must then be a terminated string and
    // not null.
    char* callback(void* data, int type) override {
        if (type == 5) {
            handedBack.push_back(data);
            return nullptr;
        }
        const std::string command(static_cast<const char*>(data));
        commands.push_back(command);
        // Must come before the general "SD " test, which would otherwise answer 7. The 12 given
        // here is the device number seen later in "IP 12 701 828" and "IU 12".
        if (command.rfind("SD 'CTA Tally Infodriver'", 0) == 0) {
            return reply("12 0");
        }
        if (command.rfind("SD ", 0) == 0) {
            return reply("7 0");
        }
        if (command.rfind("RN ", 0) == 0) {
            return reply("CAM");
        }
        if (command[0] == 'P') {
            return reply("ok");
        }
        return nullptr;
    }

    std::vector<std::string> commands;
    std::vector<void*> handedBack;

private:
    // Each reply gets its own buffer, kept until the host is destroyed, so a hand-back frees
    // nothing. Growth of the vector moves the owning pointers but not the characters, and earlier
    // replies stay valid.
    char* reply(const char* text) {
        replies_.emplace_back(new char[std::strlen(text) + 1]);
        std::strcpy(replies_.back().get(), text);
        return replies_.back().get();
    }
    std::vector<std::unique_ptr<char[]>> replies_;
};

class ExportTest : public ::testing::Test {
protected:
    static PanelLibrary library;

    // A fatal failure here skips the test body, so create never calls through a null function
    // pointer.
    void SetUp() override {
        ASSERT_TRUE(library.loaded()) << "cannot load " << PANEL_LIBRARY_FILE;
        ASSERT_NE(library.load(), nullptr) << "no plain export load_zarn_client_script";
    }

    // The host must outlive the returned script, which still sends commands through it while being
    // destroyed. Tests therefore declare the host first.
    ScriptPtr create(zarn_client_callback* host, const char* dir) {
        return ScriptPtr(library.load()(host, dir));
    }
};
PanelLibrary ExportTest::library;

std::vector<char> revertive(int device, int slot, const char* text) {
    // The record has a variable length: the offset of text, the characters and the terminator.
    // "42" needs three bytes from that offset. The caller must keep the vector alive while the
    // script reads the record.
    std::vector<char> storage(offsetof(revertive_record, text) + std::strlen(text) + 1);
    auto* record = reinterpret_cast<revertive_record*>(storage.data());
    record->device = device;
    record->index = slot;
    std::strcpy(storage.data() + offsetof(revertive_record, text), text);
    return storage;
}

TEST_F(ExportTest, StartsUpAndTearsDownThroughTheChannel) {
    RecordingHost host;
    auto script = create(&host, "panels");
    ASSERT_NE(script, nullptr);
    ASSERT_FALSE(host.commands.empty());
    EXPECT_EQ(host.commands.front(), "PI '1' 'panels/Menu_Bar.zarn_ui'");
    EXPECT_EQ(host.commands.back(), "IP 12 701 828");

    // Start-up commands are cleared so that the comparison sees the tear-down alone.
    host.commands.clear();
    script.reset();
    EXPECT_EQ(host.commands, (std::vector<std::string>{"IU 12", "AS"}));
}

TEST_F(ExportTest, DispatchesEveryCallType) {
    RecordingHost host;
    auto script = create(&host, "");
    ASSERT_NE(script, nullptr);
    host.commands.clear();

    // A revertive of the chosen studio A destination reaches its display.
    const parsed_command choice("value=012 - CAM");
    button_record press{};
    press.panel = "3";
    press.control = "MtxDest";
    press.command = &choice;
    EXPECT_EQ(script->callback(&press, 2), nullptr);
    auto record = revertive(12, 312, "42");
    // Destination 012 was chosen by the press above, and its display follows slot 312 of device
    // 12.
    EXPECT_EQ(script->callback(record.data(), 1), nullptr);
    ASSERT_FALSE(host.commands.empty());
    // The press sends commands too, so a non-empty list proves little; the last command has to be
    // the revertive's.
    EXPECT_EQ(host.commands.back(), "TP 'text=42' '3' 'UMD_ID'");

    // A parent command's reply travels in a buffer that comes back with type 5.
    EXPECT_EQ(script->callback(const_cast<char*>("myParam=abc"), 3), nullptr);
    char* reply = script->callback(const_cast<char*>("return=myParam"), 3);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "myParam=abc");
    // The reply is the script's memory, so it is read before this call and not after it.
    EXPECT_EQ(script->callback(reply, 5), nullptr);

    // A tick of a timer the panel never started stops it.
    host.commands.clear();
    // The timer id is the pointer's value, not an address to read; intptr_t gives the integer
    // pointer width before the cast.
    EXPECT_EQ(script->callback(reinterpret_cast<void*>(std::intptr_t{2}), 4), nullptr);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"ET 2"}));

    host.commands.clear();
    // Null data goes with each code, so the script must neither read it nor send a command for
    // these types.
    for (int type : {0, 6, 7, 8, -1}) {
        EXPECT_EQ(script->callback(nullptr, type), nullptr) << "type " << type;
    }
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(ExportTest, EachCallGivesAnIndependentObject) {
    RecordingHost first;
    RecordingHost second;
    auto a = create(&first, "one");
    auto b = create(&second, "two");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(first.commands.front(), "PI '1' 'one/Menu_Bar.zarn_ui'");
    EXPECT_EQ(second.commands.front(), "PI '1' 'two/Menu_Bar.zarn_ui'");

    // Both objects are alive when the first one's parameter is set. The second still answers with
    // an empty value, which shows that parameters are kept per object.
    a->callback(const_cast<char*>("myParam=1"), 3);
    char* reply = b->callback(const_cast<char*>("return=myParam"), 3);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "myParam=");
    b->callback(reply, 5);
}

TEST_F(ExportTest, WithoutAHostNothingIsSentAndCallsAreAnswered) {
    // Start-up and, at the end of the test, tear-down both run with no host to send to. Parent
    // commands still work because their replies come straight back from callback.
    auto script = create(nullptr, "");
    ASSERT_NE(script, nullptr);
    script->callback(const_cast<char*>("myParam=x"), 3);
    char* reply = script->callback(const_cast<char*>("return=all"), 3);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "myParam=x");
    script->callback(reply, 5);
}

} // namespace
