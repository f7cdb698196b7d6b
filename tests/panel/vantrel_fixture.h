// Drives a Vantrel through its callback as the panel host would, and records what it sends.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.h"
#include "test_host.h"

using Commands = std::vector<std::string>;

// Device numbers the default host resolves the three device names to.
constexpr int sdiDevice = 7;
constexpr int audioDevice = 8;
constexpr int tallyDevice = 12;

// The name the test host gives entry i of a database, or nullopt where it gives no reply: a few
// entries of each list are left unanswered.
std::optional<std::string> hostName(int device, int database, int index);

class VantrelTest : public ::testing::Test {
protected:
    VantrelTest();

    // Creates the panel; the start-up stream stays recorded until the next call below.
    void start(const char* directory = "", bool tallyResolved = true);
    // Creates the panel and drops the start-up stream.
    void startQuiet() {
        start();
        sent();
    }
    void stop();

    Commands press(const char* panel, const char* control, const char* value = "");
    Commands report(int device, int slot, const char* text);
    Commands tick(int id);
    // The reply to a parent command, nullopt for a null reply; the buffer is handed back.
    std::optional<std::string> parent(const char* text);
    // Commands sent since the last call of any of the above.
    Commands sent();

    panel_test::TestHost host; // outlives the panel, which sends "AS" last
    std::unique_ptr<zarn_client_callback, zarn_client_deleter> panel;
};

// One press as the host reports it; value is the chosen entry of a list.
struct Press {
    const char* panel;
    const char* control;
    const char* value = "";
};

// A list entry as the panel builds it: "007 - name".
std::string entry(int i, const std::string& name);

// Command texts as the host sees them.
std::string sheet(const char* sheetName, int panel, const std::string& control);
std::string text(const std::string& value, int panel, const std::string& control);
std::string write(int device, const std::string& value, int slot, bool flag);
