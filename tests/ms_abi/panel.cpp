// A script panel built for the Microsoft C++ ABI, as a panel developer's Visual C++ build is:
// the emulator on Windows must load it, drive it and destroy it through slot 0.
//
// It does what it is told: each press's command text is a list of host commands separated by
// '|', sent in order, with the replies handed back as the command set's rules say. A revertive
// shows "slot:text" in Last, a tick counts in Ticks, a parent command is answered "echo:TEXT",
// and the destructor unregisters the device its SD reply named, then sends "AS". A hand-back of
// a pointer it never gave sets Status to "bad hand-back".
//
// Built by clang for i686-pc-windows-msvc with no standard header; MinGW links it.
#include "host_link/zarn_client_callback.h"
#include "ms_records.h"
#include "ms_runtime.h"

namespace {

// A growing text on the C runtime's heap.
class Text {
public:
    Text() = default;
    explicit Text(const char* text) { append(text); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { free(data_); }

    Text& append(const char* text) { return append(text, strlen(text)); }
    Text& append(const char* text, unsigned int n) {
        char* grown = static_cast<char*>(malloc(length_ + n + 1));
        if (length_ != 0) {
            memcpy(grown, data_, length_);
        }
        memcpy(grown + length_, text, n);
        grown[length_ + n] = 0;
        free(data_);
        data_ = grown;
        length_ += n;
        return *this;
    }
    Text& append(int n) {
        char digits[12];
        int i = 11;
        digits[i] = 0;
        unsigned int u = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
        do {
            digits[--i] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (n < 0) {
            digits[--i] = '-';
        }
        return append(digits + i);
    }
    const char* c_str() const { return data_ != nullptr ? data_ : ""; }
    unsigned int length() const { return length_; }

private:
    char* data_ = nullptr;
    unsigned int length_ = 0;
};

class MsAbiPanel : public zarn_client_callback {
public:
    MsAbiPanel(zarn_client_callback* host, const char* directory) : host_(host) {
        Text layout("'");
        if (directory != nullptr && directory[0] != 0) {
            layout.append(directory).append("/");
        }
        layout.append("probe.zarn_ui'");
        send(Text("PI '1' ").append(layout.c_str()).c_str());
        send(Text("PS '1' ").append(layout.c_str()).c_str());
        char* device = send("SD 'CTA Tally Infodriver'");
        if (device != nullptr) {
            const char* blank = strchr(device, ' ');
            device_.append(device, blank != nullptr ? static_cast<unsigned int>(blank - device)
                                                    : strlen(device));
            free(device);
            send(Text("IR ").append(device_.c_str()).append(" 1 10").c_str());
        }
    }

    ~MsAbiPanel() override {
        if (device_.length() != 0) {
            send(Text("IU ").append(device_.c_str()).c_str());
        }
        send("AS");
        for (char* reply : parentReplies_) {
            delete[] reply;
        }
    }

    char* callback(void* data, int type) override {
        switch (type) {
        case zarn_type::revertive: {
            const auto* r = static_cast<const RevertiveRecord*>(data);
            Text shown("TP 'text=");
            shown.append(r->index).append(":").append(r->text).append("' '1' 'Last'");
            send(shown.c_str());
            return nullptr;
        }
        case zarn_type::button:
            pressed(static_cast<const ButtonRecord*>(data)->command);
            return nullptr;
        case zarn_type::parent:
            return answer(data != nullptr ? static_cast<const char*>(data) : "");
        case zarn_type::timer:
            ++ticks_;
            send(Text("TP 'text=").append(ticks_).append("' '1' 'Ticks'").c_str());
            return nullptr;
        case zarn_type::handBack:
            handedBack(static_cast<char*>(data));
            return nullptr;
        default:
            return nullptr;
        }
    }

private:
    // Sends one command. Returns a copy of the reply (free it) for the commands whose reply
    // is read; the reply itself goes back to the host as the rules say.
    char* send(const char* command) {
        if (host_ == nullptr) {
            return nullptr;
        }
        Text copy(command); // the host gets a text of ours, valid during the call
        char* reply = host_->callback(const_cast<char*>(copy.c_str()), zarn_type::command);
        const bool read = startsWith(command, "SD") || startsWith(command, "XI") ||
                          startsWith(command, "TG") || startsWith(command, "RN");
        if (!read) {
            return nullptr;
        }
        char* result = reply != nullptr ? copyText(reply) : nullptr;
        if (reply != nullptr || startsWith(command, "RN")) {
            host_->callback(reply, zarn_type::handBack);
        }
        return result;
    }

    static bool startsWith(const char* text, const char* start) {
        return strncmp(text, start, strlen(start)) == 0;
    }

    void pressed(const ParsedCommand* command) {
        Text all(command->head);
        for (int i = 0; i < command->subCount && i < 32; ++i) {
            all.append(".").append(command->sub[i]);
        }
        if (command->hasValue != 0) {
            all.append("=").append(command->value);
        }
        const char* start = all.c_str();
        while (*start != 0) {
            const char* bar = strchr(start, '|');
            const unsigned int n =
                bar != nullptr ? static_cast<unsigned int>(bar - start) : strlen(start);
            Text one;
            one.append(start, n);
            free(send(one.c_str()));
            start += bar != nullptr ? n + 1 : n;
        }
    }

    char* answer(const char* text) {
        Text reply("echo:");
        reply.append(text);
        for (char*& slot : parentReplies_) {
            if (slot == nullptr) {
                slot = new char[reply.length() + 1];
                memcpy(slot, reply.c_str(), reply.length() + 1);
                return slot;
            }
        }
        return nullptr;
    }

    void handedBack(char* reply) {
        if (reply == nullptr) {
            return;
        }
        for (char*& slot : parentReplies_) {
            if (slot == reply) {
                delete[] slot;
                slot = nullptr;
                return;
            }
        }
        send("TP 'text=bad hand-back' '1' 'Status'");
    }

    zarn_client_callback* host_;
    Text device_;
    int ticks_ = 0;
    char* parentReplies_[16] = {};
};

} // namespace

extern "C" __declspec(dllexport) zarn_client_callback* load_zarn_client_script(
    zarn_client_callback* host, const char* panelDirectory) {
    return new MsAbiPanel(host, panelDirectory);
}
