// The battery: contract checks, each holding the library to one rule of the channel, and
// storms, which hold it to all of them under many random events.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "checks/check.h"
#include "checks/heap_growth.h"
#include "checks/heap_probe.h"
#include "checks/interface_check.h"
#include "host/script_run.h"
#include "running_side.h"
#include "storm.h"

namespace panelhost::validate {
namespace {

using storm::balancedMix;
using storm::runBlindStorm;
using storm::runStorm;
using storm::StormMix;

int exerciseEvents(const CheckContext& context) {
    return context.strictness().exerciseEvents;
}

void idle(CheckContext& context, const char* what, std::chrono::milliseconds time) {
    context.beginEvent(what);
    std::this_thread::sleep_for(time);
}

void exportCheck(CheckContext& context) {
    auto first = newRun(context, true);
    if (!first) {
        return;
    }
    if (!first->create()) {
        context.violation(Rule::Export, "the export returned null");
        return;
    }
    // Every check presses the controls of the layouts: without them a third of the battery
    // has nothing to press. The user hears of it first.
    if (const std::string why = first->host()->panelDirectoryWarning(); !why.empty()) {
        context.warning(Rule::Layout, why);
    }
    auto second = newRun(context, true);
    if (!second->create()) {
        context.violation(Rule::Export, "the second call of the export returned null");
    } else if (second->object() == first->object()) {
        context.violation(Rule::Export, "two calls of the export returned the same object");
    }
    second->destroy();
    first->destroy();
}

void nullHostCheck(CheckContext& context) {
    // An object with a host shows what there is to press and report, and catches whatever the
    // object without one sends.
    auto witness = startedRun(context);
    if (!witness) {
        return;
    }
    const storm::WorldState world = witness->host()->snapshot();
    witness->host()->forbidCalls(Rule::NullHost,
                                 "of another object while the object created with a null host "
                                 "ran; with a null host nothing is sent");
    auto blind = newRun(context, false);
    if (!blind->create()) {
        context.violation(Rule::NullHost, "the export returned null for a null host");
    } else {
        blind->keepParentReplies(2);
        runBlindStorm(*blind, world, exerciseEvents(context), balancedMix);
        blind->destroy();
    }
    witness->host()->allowCalls();
    witness->destroy();
}

void teardownCheck(CheckContext& context) {
    const int cycles = context.strictness().teardownCycles;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto run = startedRun(context);
        if (!run) {
            return;
        }
        runStorm(*run, exerciseEvents(context) / cycles, balancedMix);
        run->destroy();
        // Anything the library still sends now (from a thread or a timer of its own) comes
        // after "AS"; the host reports it.
        idle(context, "idle after the destruction", std::chrono::milliseconds(30));
    }
}

void oddTypesCheck(CheckContext& context) {
    auto run = startedRun(context);
    if (!run) {
        return;
    }
    static const int types[] = {
        zarn_type::command, -1, -7, 8, 9, 10, 16, 100, 255, 256, 1000, INT_MIN, INT_MAX};
    static char junk[32] = "not a record";
    char text[] = "return=all";
    void* data[] = {nullptr, junk, text};
    for (int round = 0; round < context.strictness().oddTypeRounds; ++round) {
        for (int type : types) {
            for (void* d : data) {
                run->raw(d, type);
            }
            runStorm(*run, 2, balancedMix);
        }
    }
    run->destroy();
}

void type5NullCheck(CheckContext& context) {
    auto run = startedRun(context);
    if (!run) {
        return;
    }
    const int rounds = context.strictness().type5NullRounds;
    for (int round = 0; round < rounds; ++round) {
        run->raw(nullptr, zarn_type::handBack);
        if (round % 4 == 0) {
            run->raw(nullptr, zarn_type::handBack);
        }
        runStorm(*run, 3, balancedMix);
    }
    run->destroy();
}

void parentRepliesCheck(CheckContext& context) {
    auto run = startedRun(context);
    if (!run) {
        return;
    }
    // Replies stay with the host a while, other events meanwhile, and go back in any order.
    run->keepParentReplies(8);
    static const char* const fixed[] = {
        "return=all", "return=myParam",
        "myParam=x",  "return=myParam",
        "_events",    "_commands",
        "instance=a", "return=",
        "",           "=",
        "a.b.c=d",    "return=all",
        "unknown=1",  "return",
    };
    for (const char* text : fixed) {
        run->parent(text);
    }
    run->parent(nullptr);
    runStorm(*run, 2 * exerciseEvents(context), StormMix{15, 15, 60, 5, 5});
    run->destroy();
}

void handBacksCheck(CheckContext& context) {
    const int cycles = context.strictness().handBackCycles;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Missing replies as well: a null reply of RN is still handed back, the others not.
        auto run = startedRun(context, cycle == 0 ? 0 : 25);
        if (!run) {
            return;
        }
        runStorm(*run, exerciseEvents(context), balancedMix);
        run->destroy();
    }
}

// A long idle window, in slices of a quarter second, each an event of its own: a call that
// comes meanwhile is named by the slice it came in, and the window never looks hung.
void watch(CheckContext& context, const char* what, std::chrono::milliseconds window) {
    using namespace std::chrono;
    const milliseconds timeout = context.options().timeout;
    const auto slice = timeout.count() > 0
                           ? std::min(milliseconds(250), timeout / 4 + milliseconds(1))
                           : milliseconds(250);
    for (milliseconds done{0}; done < window; done += slice) {
        const auto step = std::min(slice, window - done);
        char description[96];
        std::snprintf(description, sizeof description, "%s, %.2f s of %.2f s", what,
                      duration<double>(done + step).count(), duration<double>(window).count());
        idle(context, description, step);
    }
}

void threadsCheck(CheckContext& context) {
    auto run = startedRun(context);
    if (!run) {
        return;
    }
    idle(context, "idle after the construction", std::chrono::milliseconds(30));
    runStorm(*run, exerciseEvents(context), balancedMix);
    // A thread of the library's own that calls now and then shows only over a long window.
    const auto window = context.strictness().unsolicitedWindow;
    watch(context, "idle while the object lives", window);
    run->destroy();
    watch(context, "idle after the destruction", window);
    // Such a thread may still call the host: it stays valid until the process ends.
    context.countCommands(run->host()->commandCount());
    static_cast<void>(run.release());
}

void devicesCheck(CheckContext& context) {
    // Look-ups answered, then some without a reply, after which 0 is the number the script has.
    for (const int nullReplies : {0, 25}) {
        auto run = startedRun(context, nullReplies);
        if (!run) {
            return;
        }
        runStorm(*run, exerciseEvents(context), balancedMix);
        run->destroy();
    }
}

// The script's heap over a long storm after a warm-up, sampled after equal stretches. Parent
// commands come often and their replies go back at once, so that a script that keeps them
// shows.
void heapCheck(CheckContext& context) {
    if (!HeapProbe::available()) {
        context.skip("this build has no measure of the heap");
        return;
    }
    // This thread drives the host: what it allocates outside calls into the script is the
    // host's.
    RunningSide host(Side::Host);
    auto run = startedRun(context);
    if (!run) {
        return;
    }
    constexpr int stretches = 8;
    const int events = context.strictness().stormEvents;
    const int stretch = std::max(250, events / stretches);
    constexpr StormMix heapMix{30, 25, 25, 10, 10, true};
    std::vector<std::int64_t> samples;
    samples.reserve(stretches + 1);
    HeapProbe probe;
    runStorm(*run, events / 4, heapMix);
    samples.push_back(probe.scriptBytes());
    for (int i = 0; i < stretches; ++i) {
        runStorm(*run, stretch, heapMix);
        samples.push_back(probe.scriptBytes());
    }
    if (const auto growth = heapKeepsGrowing(samples, stretch)) {
        context.violation(Rule::Heap, *growth);
    }
    run->destroy();
}

void commandsCheck(CheckContext& context) {
    auto run = startedRun(context);
    if (!run) {
        return;
    }
    runStorm(*run, 2 * exerciseEvents(context), balancedMix);
    run->destroy();
}

// Every kind of event, each with the records, texts and replies that come with it: what the
// library does with them after it is done with them shows in the next calls, and at the end.
void ownershipCheck(CheckContext& context) {
    for (const int nullReplies : {0, 25}) {
        auto run = startedRun(context, nullReplies);
        if (!run) {
            return;
        }
        run->keepParentReplies(2);
        runStorm(*run, exerciseEvents(context), balancedMix);
        run->destroy();
    }
}

// Two objects alive at once, each with a host of its own, their events taking turns: a library
// that keeps one host for all its objects calls the other object's.
void ownHostCheck(CheckContext& context) {
    auto first = startedRun(context);
    if (!first) {
        return;
    }
    auto second = startedRun(context);
    if (!second) {
        return;
    }
    const int events = exerciseEvents(context);
    for (int turn = 0; turn < 4; ++turn) {
        runStorm(*first, events / 8, balancedMix);
        runStorm(*second, events / 8, balancedMix);
    }
    first->destroy();
    runStorm(*second, events / 4, balancedMix);
    second->destroy();
}

void storm(CheckContext& context, const StormMix& mix, int keepReplies, int nullReplies) {
    auto run = startedRun(context, nullReplies);
    if (!run) {
        return;
    }
    run->keepParentReplies(keepReplies);
    runStorm(*run, context.strictness().stormEvents, mix);
    run->destroy();
}

void pressStorm(CheckContext& context) {
    storm(context, StormMix{100, 0, 0, 0, 0}, 0, 0);
}

void revertiveStorm(CheckContext& context) {
    storm(context, StormMix{5, 95, 0, 0, 0}, 0, 0);
}

void parentStorm(CheckContext& context) {
    storm(context, StormMix{5, 0, 95, 0, 0}, 4, 0);
}

void timerStorm(CheckContext& context) {
    storm(context, StormMix{40, 0, 0, 60, 0}, 0, 0);
}

void oddStorm(CheckContext& context) {
    storm(context, StormMix{10, 10, 0, 0, 80}, 0, 0);
}

void mixedStorm(CheckContext& context) {
    storm(context, balancedMix, 4, 10);
}

// Objects created and destroyed again and again, two alive at a time.
void lifecycleStorm(CheckContext& context) {
    const int cycles = context.strictness().lifecycleCycles;
    const int events = context.strictness().stormEvents / cycles;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto first = startedRun(context, 10);
        if (!first) {
            return;
        }
        runStorm(*first, events / 4, balancedMix);
        auto second = startedRun(context, 10);
        if (!second) {
            return;
        }
        for (int turn = 0; turn < 4; ++turn) {
            runStorm(*first, events / 8, balancedMix);
            runStorm(*second, events / 8, balancedMix);
        }
        first->destroy();
        runStorm(*second, events / 4, balancedMix);
        second->destroy();
    }
}

constexpr RuleSet only(Rule rule) {
    return ruleBit(rule);
}

} // namespace

const std::vector<CheckDefinition>& allChecks() {
    const RuleSet stormRules = contractRules();
    static const std::vector<CheckDefinition> checks = {
        {"interface",
         "the object has the vtable layout the host calls (the slots of callback and of the "
         "destructor) and calls its host by the same layout",
         only(Rule::Interface), interfaceCheck, true},
        {"export", "the export exists under its plain name and returns an object",
         only(Rule::Export), exportCheck, true},
        {"null-host", "with a null host it sends nothing and still answers calls",
         only(Rule::NullHost), nullHostCheck},
        {"teardown", "destruction sends \"AS\" last and nothing after it", only(Rule::Teardown),
         teardownCheck},
        {"odd-type-codes", "type codes outside 1 to 7 return null and send nothing",
         only(Rule::TypeCodes), oddTypesCheck},
        {"type5-null", "type 5 with null is harmless", only(Rule::Type5Null), type5NullCheck},
        {"parent-replies",
         "a non-empty type-3 reply is a NUL-terminated buffer valid until handed back, an empty "
         "one is null",
         only(Rule::ParentReplies), parentRepliesCheck},
        {"hand-backs",
         "replies of SD, XI, TG and RN are handed back as they must be, no other, none twice, "
         "none late",
         only(Rule::HandBacks), handBacksCheck},
        {"threads",
         "every host call comes inside a call of the host, the construction or the "
         "destruction, on the calling thread; none over long idle windows",
         only(Rule::Threads), threadsCheck},
        {"commands", "every command text is well-formed", only(Rule::Commands), commandsCheck},
        {"heap",
         "the library's heap does not grow with the events (a parent reply is freed when it is "
         "handed back)",
         only(Rule::Heap), heapCheck},
        {"devices", "slots are registered, polled and written only of devices an SD reply named",
         only(Rule::Devices), devicesCheck},
        {"reply-ownership",
         "a reply handed back, or whose call has returned, is neither written nor read again",
         only(Rule::ReplyOwnership), ownershipCheck},
        {"records", "no record of a call, nor its texts, is touched after the call returns",
         only(Rule::Records), ownershipCheck},
        {"reserved-fields", "the reserved bytes of the records are neither read nor written",
         only(Rule::ReservedFields), ownershipCheck},
        {"own-host", "two objects alive at once each call the host they were created with",
         only(Rule::OwnHost), ownHostCheck},
        {"storm-presses", "random presses on the controls of the prepared panels", stormRules,
         pressStorm},
        {"storm-revertives", "random revertives for the registered slots", stormRules,
         revertiveStorm},
        {"storm-parent", "random parent commands", stormRules, parentStorm},
        {"storm-timers", "ticks of the running timers between presses", stormRules, timerStorm},
        {"storm-odd", "odd type codes, null records and stray events", stormRules, oddStorm},
        {"storm-mixed", "every kind of event at once, with missing replies", stormRules,
         mixedStorm},
        {"storm-lifecycles", "objects created and destroyed again and again, two at a time",
         stormRules, lifecycleStorm},
    };
    return checks;
}

} // namespace panelhost::validate
