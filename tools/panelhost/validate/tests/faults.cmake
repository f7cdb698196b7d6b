# Faults of the validator's own code, each a statement changed as a slip would change it, and
# the row of its tests that must fail on it: validator_fault(NAME FILE path FROM text TO text
# WHAT text CATCHES Instance/Suite.Test/Row).

validator_fault(second_export_warns FILE tools/panelhost/validate/checks/checks.cpp
    FROM "        context.violation(Rule::Export, \"the second call of the export returned null\");"
    TO   "        context.warning(Rule::Export, \"the second call of the export returned null\");"
    WHAT "an export that returns null on its second call is only a warning"
    CATCHES Panels/PanelBatteryTest.TheRightCheckCatchesTheFault/ExportReturnsNullOnItsSecondCall)
validator_fault(exit_zero_passes FILE tools/panelhost/validate/runner/runner.cpp
    FROM "        } else if (!ended) {"
    TO   "        } else if (!ended && outcome.exitStatus != 0) {"
    WHAT "a check's process that ends with status 0 in the middle of an event passes"
    CATCHES Panels/PanelBatteryTest.TheRightCheckCatchesTheFault/EndsTheProcessWithStatus0OnAPress)
validator_fault(reply_length_only FILE tools/panelhost/validate/host/script_run.cpp
    FROM "    if (std::memcmp(reply.buffer, reply.copy.c_str(), reply.copy.size() + 1) != 0) {"
    TO   "    if (std::strlen(reply.buffer) != reply.copy.size()) {"
    WHAT "a parent reply is compared by its length only before it is handed back"
    CATCHES Panels/PanelBatteryTest.TheRightCheckCatchesTheFault/ChangesAReplyBeforeItIsHandedBack)
validator_fault(records_left_open FILE tools/panelhost/validate/checks/check.cpp
    FROM "    closeGivenUpBlocks(true);"
    TO   "    closeGivenUpBlocks(false);"
    WHAT "the records of a call stay open once it has returned"
    CATCHES Panels/PanelBatteryTest.TheRightCheckCatchesTheFault/ReadsARecordOfTheCallBefore)
validator_fault(own_host_from_six FILE tools/panelhost/validate/checks/strictness.cpp
    FROM "{{\"storm-mixed\", 3}, {\"storm-lifecycles\", 6}}"
    TO   "{{\"storm-mixed\", 3}, {\"storm-lifecycles\", 6}, {\"own-host\", 6}}"
    WHAT "the check of two objects alive at once runs only from strictness 6"
    CATCHES Panels/PanelBatteryTest.TheRightCheckCatchesTheFault/KeepsOneHostForAllItsObjects)
