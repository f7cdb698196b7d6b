#include "validating_host.h"

#include <cstring>
#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#define VALIDATE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VALIDATE_ASAN 1
#endif
#endif
#if defined(VALIDATE_ASAN)
#include <sanitizer/asan_interface.h>
#define VALIDATE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VALIDATE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VALIDATE_POISON(p, n) ((void)(p), (void)(n))
#define VALIDATE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace panelhost::validate {
namespace {

constexpr std::size_t quarantineSize = 4096;
constexpr std::size_t addressedLimit = 2000;
constexpr std::size_t entriesLimit = 4000;

bool readReplyWord(const std::string& word) {
    return word == "SD" || word == "XI" || word == "TG" || word == "RN";
}

bool panelWord(const std::string& word) {
    return word == "PS" || word == "PI" || word == "PR";
}

std::string quoted(const std::string& text) {
    constexpr std::size_t shown = 120;
    return "\"" + (text.size() > shown ? text.substr(0, shown) + "..." : text) + "\"";
}

} // namespace

std::string commandError(const std::string& text) {
    std::string error;
    const auto command = parseHostCommand(text, error);
    if (!command) {
        return error;
    }
    if (command->word == "IW") {
        // IW device 'value' slot flag: the flag is a yes/no digit.
        const long long flag = command->numbers.size() == 3 ? command->numbers[2] : 0;
        if (flag != 0 && flag != 1) {
            return "the flag of IW must be 1 or 0, not " + std::to_string(flag);
        }
    }
    if (command->word == "IR" && !command->texts.empty() && command->texts[0] != "ADD") {
        return "the option of IR must be 'ADD', not '" + command->texts[0] + "'";
    }
    return {};
}

ValidatingHost::ValidatingHost(CheckContext& context, const Facility& facility,
                               std::uint64_t seed)
    : context_(context), facility_(facility), rng_(seed) {}

ValidatingHost::~ValidatingHost() {
    for (auto& [buffer, given] : given_) {
        VALIDATE_UNPOISON(const_cast<char*>(buffer), given.size);
        delete[] buffer;
    }
}

void ValidatingHost::enterScript() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_++ == 0) {
        thread_ = std::this_thread::get_id();
    }
}

void ValidatingHost::leaveScript() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ > 0 && --depth_ > 0) {
        return;
    }
    reportOverdue("before the call returned");
    for (char* buffer : releaseAtReturn_) {
        retire(buffer);
    }
    releaseAtReturn_.clear();
}

void ValidatingHost::beginDestruction() {
    std::lock_guard<std::mutex> lock(mutex_);
    inDestruction_ = true;
}

void ValidatingHost::endDestruction() {
    std::lock_guard<std::mutex> lock(mutex_);
    inDestruction_ = false;
    if (asCount_ == 0) {
        context_.violation(Rule::Teardown, "the destruction did not send \"AS\"");
    }
}

void ValidatingHost::setNullReplyPercent(int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    nullPercent_ = percent;
}

void ValidatingHost::forbidCalls(Rule rule, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    forbidden_.emplace(rule, reason);
}

void ValidatingHost::allowCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    forbidden_.reset();
}

std::uint64_t ValidatingHost::callCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::uint64_t ValidatingHost::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::string ValidatingHost::lastCommand() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastCommand_;
}

int ValidatingHost::asCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asCount_;
}

ScriptWorld ValidatingHost::world() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return world_;
}

char* ValidatingHost::callback(void* data, int type) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    const std::string what = type == 0 && data != nullptr
                                 ? quoted(static_cast<const char*>(data))
                                 : "a call with type " + std::to_string(type);
    checkContext(what.c_str());
    if (forbidden_) {
        context_.violation(forbidden_->first, what + " reached the host " + forbidden_->second);
    }
    if (asCount_ > 0) {
        context_.violation(Rule::Teardown, what + " came after \"AS\"");
    }
    switch (type) {
    case 0:
        if (data == nullptr) {
            context_.violation(Rule::Commands, "a command (type 0) with a null text");
            return nullptr;
        }
        return receiveCommand(static_cast<const char*>(data));
    case 5:
        receiveHandBack(static_cast<char*>(data));
        return nullptr;
    default:
        context_.violation(Rule::Commands, "the script called the host with type " +
                                               std::to_string(type) +
                                               "; the host takes 0 and 5 only");
        return nullptr;
    }
}

void ValidatingHost::checkContext(const char* what) {
    if (depth_ == 0) {
        context_.violation(Rule::Threads,
                           std::string(what) +
                               " came while no call into the script was running (not inside an "
                               "event, the construction or the destruction)");
    } else if (std::this_thread::get_id() != thread_) {
        context_.violation(Rule::Threads, std::string(what) +
                                              " came from another thread than the one that "
                                              "called into the script");
    }
}

void ValidatingHost::reportOverdue(const std::string& when) {
    for (char* buffer : owed_) {
        Given& given = given_[buffer];
        given.overdue = true;
        context_.violation(Rule::HandBacks, "the reply to " + quoted(given.command) +
                                                " was not handed back " + when);
    }
    owed_.clear();
    for (const std::string& command : owedNulls_) {
        ++overdueNulls_;
        context_.violation(Rule::HandBacks, "the null reply to " + quoted(command) +
                                                " was not handed back " + when);
    }
    owedNulls_.clear();
}

char* ValidatingHost::receiveCommand(const char* data) {
    std::string text(data);
    ++commands_;
    lastCommand_ = text;
    reportOverdue("before the next command " + quoted(text));

    const std::string error = commandError(text);
    if (!error.empty()) {
        context_.violation(Rule::Commands, "malformed command " + quoted(text) + ": " + error);
        return nullptr;
    }
    std::string parseError;
    const HostCommand command = *parseHostCommand(text, parseError);
    if (command.word == "AS") {
        ++asCount_;
        if (!inDestruction_) {
            context_.violation(Rule::Teardown, "\"AS\" was sent outside the destruction");
        }
    }
    observe(command);

    const bool owedWhenGiven = readReplyWord(command.word);
    const std::optional<std::string> reply = replyFor(command);
    if (!reply) {
        if (command.word == "RN") {
            owedNulls_.push_back(text);
        }
        return nullptr;
    }
    return give(text, reply, owedWhenGiven);
}

std::optional<std::string> ValidatingHost::replyFor(const HostCommand& command) {
    const std::string& word = command.word;
    if ((readReplyWord(word) || panelWord(word)) && rng_.chance(nullPercent_)) {
        return std::nullopt;
    }
    if (panelWord(word)) {
        return std::string("1");
    }
    if (word == "SD") {
        const Device* device = facility_.findByName(command.texts[0]);
        if (device == nullptr) {
            return std::nullopt;
        }
        return std::to_string(device->number) + " 0";
    }
    if (word == "RN") {
        const Device* device = facility_.findByNumber(static_cast<int>(command.numbers[0]));
        const std::string* name =
            device != nullptr ? device->name_of(static_cast<int>(command.numbers[1]),
                                                static_cast<int>(command.numbers[2]))
                              : nullptr;
        if (name == nullptr) {
            return std::nullopt;
        }
        return *name;
    }
    if (word == "TG") {
        const std::string& property = command.texts[2];
        const auto value = properties_.find(command.texts[0] + "\n" + command.texts[1] + "\n" +
                                            property);
        return property + "=" + (value != properties_.end() ? value->second : "");
    }
    if (word == "XI") {
        const auto panel = world_.panels.find(command.texts[0]);
        if (panel == world_.panels.end()) {
            return std::nullopt;
        }
        std::vector<std::string> ids;
        if (panel->second.layout) {
            for (const LayoutControl& control : panel->second.layout->controls) {
                ids.push_back(control.id);
            }
        } else {
            ids = panel->second.addressed;
        }
        std::string list;
        for (const std::string& id : ids) {
            if (id.compare(0, command.texts[1].size(), command.texts[1]) == 0) {
                list += (list.empty() ? "" : ",") + id;
            }
        }
        if (list.empty()) {
            return std::nullopt;
        }
        return list;
    }
    // Commands whose reply the script ignores: sometimes nothing, sometimes a text, so that a
    // script that hands one back is caught.
    if (rng_.chance(50)) {
        return std::nullopt;
    }
    return std::string("OK");
}

char* ValidatingHost::give(const std::string& command, const std::optional<std::string>& reply,
                           bool owed) {
    const std::size_t size = reply->size() + 1;
    char* buffer = new char[size];
    std::memcpy(buffer, reply->c_str(), size);
    auto existing = given_.find(buffer);
    if (existing != given_.end()) {
        // The allocator reused a retired buffer: forget the old one.
        existing->second = Given{};
    }
    Given& given = given_[buffer];
    given.command = command;
    given.size = size;
    given.owed = owed;
    if (owed) {
        owed_.push_back(buffer);
    } else {
        releaseAtReturn_.push_back(buffer);
    }
    return buffer;
}

void ValidatingHost::retire(char* buffer) {
    auto it = given_.find(buffer);
    if (it == given_.end()) {
        return;
    }
    if (it->second.state == Given::State::Live) {
        it->second.state = Given::State::Released;
    }
    // Overwritten, so that a script that still reads it sees garbage (or, under
    // AddressSanitizer, is stopped).
    std::memset(buffer, '#', it->second.size);
    VALIDATE_POISON(buffer, it->second.size);
    quarantine_.push_back(buffer);
    if (quarantine_.size() > quarantineSize) {
        char* oldest = quarantine_.front();
        quarantine_.pop_front();
        auto old = given_.find(oldest);
        if (old != given_.end()) {
            VALIDATE_UNPOISON(oldest, old->second.size);
            given_.erase(old);
        }
        delete[] oldest;
    }
}

void ValidatingHost::receiveHandBack(char* buffer) {
    if (buffer == nullptr) {
        if (!owedNulls_.empty()) {
            owedNulls_.pop_front();
        } else if (overdueNulls_ > 0) {
            --overdueNulls_;
            context_.violation(Rule::HandBacks, "a null reply of RN was handed back late");
        } else {
            context_.violation(Rule::HandBacks,
                               "null was handed back (type 5) when no null reply of RN was owed");
        }
        return;
    }
    auto it = given_.find(buffer);
    if (it == given_.end()) {
        context_.violation(Rule::HandBacks,
                           "a pointer that the host never gave was handed back (type 5)");
        return;
    }
    Given& given = it->second;
    const std::string word = given.command.substr(0, 2);
    if (!given.owed) {
        context_.violation(Rule::HandBacks, "the reply to " + quoted(given.command) +
                                                " was handed back; replies of " + word +
                                                " are never handed back");
        return;
    }
    if (given.state == Given::State::HandedBack) {
        context_.violation(Rule::HandBacks,
                           "the reply to " + quoted(given.command) + " was handed back twice");
        return;
    }
    if (given.overdue) {
        context_.violation(Rule::HandBacks,
                           "the reply to " + quoted(given.command) + " was handed back late");
    }
    given.state = Given::State::HandedBack;
    for (auto owed = owed_.begin(); owed != owed_.end(); ++owed) {
        if (*owed == buffer) {
            owed_.erase(owed);
            break;
        }
    }
    retire(buffer);
}

std::shared_ptr<const Layout> ValidatingHost::layoutFor(const std::string& path) {
    auto it = layouts_.find(path);
    if (it != layouts_.end()) {
        return it->second;
    }
    std::shared_ptr<const Layout> layout;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        std::string error;
        if (auto loaded = loadLayout(path, error)) {
            layout = std::make_shared<const Layout>(std::move(*loaded));
        }
    }
    layouts_[path] = layout;
    return layout;
}

void ValidatingHost::observe(const HostCommand& command) {
    const std::string& word = command.word;
    auto address = [this](const std::string& panelId, const std::string& control) {
        ScriptWorld::Panel& panel = world_.panels[panelId];
        if (panel.addressed.size() < addressedLimit && panel.addressedSet.insert(control).second) {
            panel.addressed.push_back(control);
        }
        return &panel;
    };
    if (word == "PI" || word == "PS") {
        ScriptWorld::Panel& panel = world_.panels[command.texts[0]];
        if (panel.file != command.texts[1]) {
            panel.file = command.texts[1];
            panel.layout = layoutFor(panel.file);
        }
        if (word == "PS") {
            panel.shown = true;
        }
    } else if (word == "PR") {
        auto panel = world_.panels.find(command.texts[0]);
        if (panel != world_.panels.end()) {
            panel->second.shown = false;
        }
    } else if (word == "TP") {
        const std::string& setting = command.texts[0];
        ScriptWorld::Panel* panel = address(command.texts[1], command.texts[2]);
        const auto eq = setting.find('=');
        if (setting == "clear") {
            panel->listEntries[command.texts[2]].clear();
        } else if (eq != std::string::npos) {
            const std::string property = setting.substr(0, eq);
            const std::string value = setting.substr(eq + 1);
            if (property == "add") {
                auto& entries = panel->listEntries[command.texts[2]];
                if (entries.size() < entriesLimit) {
                    entries.push_back(value);
                }
            } else {
                properties_[command.texts[1] + "\n" + command.texts[2] + "\n" + property] = value;
            }
        }
    } else if (word == "CE" || word == "CD" || word == "TG") {
        address(command.texts[0], command.texts[1]);
    } else if (word == "IR") {
        const int device = static_cast<int>(command.numbers[0]);
        const ScriptWorld::Range range{static_cast<int>(command.numbers[1]),
                                       static_cast<int>(command.numbers[2])};
        auto& ranges = world_.registered[device];
        bool known = false;
        for (const auto& r : ranges) {
            known = known || (r.first == range.first && r.last == range.last);
        }
        if (!known && ranges.size() < addressedLimit) {
            ranges.push_back(range);
        }
    } else if (word == "IU") {
        world_.registered.erase(static_cast<int>(command.numbers[0]));
    } else if (word == "ET") {
        const int id = static_cast<int>(command.numbers[0]);
        if (command.numbers.size() > 1 && command.numbers[1] != 0) {
            world_.timers[id] = static_cast<int>(command.numbers[1]);
        } else {
            world_.timers.erase(id);
        }
    }
}

} // namespace panelhost::validate
