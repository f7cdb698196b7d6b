// Starts and tears down a script library once to check it and once to be measured, against a
// host that copies each command's text and answers it with the reply a capture holds for it.
// Run under callgrind with --toggle-collect on measured_startup_and_teardown, the instructions
// counted are the library's and the host's, from the export to the end of the destruction; with
// the host's callback toggled too, the library's own.
//   startup_probe LIBRARY CAPTURE
// Exits 1 when the library's commands are not the capture's, in order, with the same hand-backs.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_link/zarn_client_callback.h"
#include "startup_traffic.h"

namespace {

using LoadFunction = zarn_client_callback* (*)(zarn_client_callback*, const char*);

std::vector<const figures::TrafficCommand*> inOrder(const figures::StartupTraffic& traffic) {
    std::vector<const figures::TrafficCommand*> commands;
    for (const auto* part : {&traffic.startup, &traffic.teardown}) {
        for (const figures::TrafficCommand& command : *part) {
            commands.push_back(&command);
        }
    }
    return commands;
}

char* replyOf(const figures::TrafficCommand& command) {
    return command.reply.null ? nullptr : const_cast<char*>(command.reply.bytes.c_str());
}

// The host of the measured run, copy-only: the least a host does with a command, a copy of its
// text, and the next captured reply.
class ProbeHost : public zarn_client_callback {
public:
    explicit ProbeHost(const figures::StartupTraffic& traffic) {
        std::size_t longest = 0;
        for (const figures::TrafficCommand* command : inOrder(traffic)) {
            replies_.push_back(replyOf(*command));
            longest = std::max(longest, command->text.size());
        }
        text_.resize(longest + 1);
    }
    char* callback(void* data, int type) override {
        if (type != zarn_type::command || next_ == replies_.size()) {
            return nullptr;
        }
        // The checking run has seen every text: none is longer than the longest captured.
        const char* text = static_cast<const char*>(data);
        std::memcpy(text_.data(), text, std::min(std::strlen(text) + 1, text_.size()));
        return replies_[next_++];
    }

private:
    std::vector<char*> replies_;
    std::size_t next_ = 0;
    std::vector<char> text_;
};

// The host of the checking run: each call against the capture, the first difference kept.
class CheckingHost : public zarn_client_callback {
public:
    explicit CheckingHost(const figures::StartupTraffic& traffic) : commands_(inOrder(traffic)) {}

    char* callback(void* data, int type) override {
        if (type == zarn_type::handBack) {
            if (owed_ == nullptr || data != replyOf(*owed_)) {
                differ("a hand-back the capture does not have");
            }
            owed_ = nullptr;
            return nullptr;
        }
        const std::string text = data != nullptr ? static_cast<const char*>(data) : "(null)";
        if (type != zarn_type::command) {
            differ("a call of type " + std::to_string(type));
            return nullptr;
        }
        if (owed_ != nullptr) {
            differ("no hand-back before \"" + text + "\"");
        }
        if (next_ == commands_.size()) {
            differ("\"" + text + "\" after the capture's last command");
            return nullptr;
        }
        const figures::TrafficCommand& expected = *commands_[next_++];
        if (text != expected.text) {
            differ("\"" + text + "\" where the capture has \"" + expected.text + "\"");
        }
        owed_ = expected.handedBack ? &expected : nullptr;
        return replyOf(expected);
    }

    // Empty when every call was the capture's.
    std::string finish() {
        if (next_ != commands_.size()) {
            differ("only " + std::to_string(next_) + " of the capture's " +
                   std::to_string(commands_.size()) + " commands");
        }
        return difference_;
    }

private:
    void differ(const std::string& what) {
        if (difference_.empty()) {
            difference_ = "command " + std::to_string(next_) + ": " + what;
        }
    }

    std::vector<const figures::TrafficCommand*> commands_;
    std::size_t next_ = 0;
    const figures::TrafficCommand* owed_ = nullptr;
    std::string difference_;
};

} // namespace

extern "C" __attribute__((noinline)) void measured_startup_and_teardown(LoadFunction load,
                                                                        zarn_client_callback* host,
                                                                        const char* directory) {
    zarn_destroy(load(host, directory));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_probe LIBRARY CAPTURE\n");
        return 2;
    }
    std::string error;
    const auto traffic = figures::readStartupTraffic(argv[2], error);
    if (!traffic) {
        std::fprintf(stderr, "startup_probe: %s\n", error.c_str());
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "startup_probe: %s\n", dlerror());
        return 2;
    }
    const auto load = reinterpret_cast<LoadFunction>(dlsym(library, "load_zarn_client_script"));
    if (load == nullptr) {
        std::fprintf(stderr, "startup_probe: %s: no load_zarn_client_script\n", argv[1]);
        return 2;
    }
    const char* directory = traffic->directory.null ? nullptr : traffic->directory.bytes.c_str();

    // The checking run also takes the first calls' costs (symbol binding, the allocator's
    // first growth) out of the measured one.
    CheckingHost checking(*traffic);
    zarn_destroy(load(&checking, directory));
    const std::string difference = checking.finish();
    if (!difference.empty()) {
        std::fprintf(stderr, "startup_probe: %s differs from %s: %s\n", argv[1], argv[2],
                     difference.c_str());
        return 1;
    }

    ProbeHost host(*traffic);
    measured_startup_and_teardown(load, &host, directory);
    return 0;
}
