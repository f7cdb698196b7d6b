# Faults of the panel, each a statement changed as a slip would change it, and the row of the
# panel's tests that must fail on it: panel_fault(NAME FILE path FROM text TO text WHAT text
# CATCHES Instance/Suite.Test/Row).

panel_fault(tally_shows_number FILE panels/Studio_A/Vantrel/revertives.cpp
    FROM "            setControl(\"text\", text, decimal(tallySlots.panel), \"Tally_ID\");"
    TO   "            setControl(\"text\", decimal(text.toInt()), decimal(tallySlots.panel), \"Tally_ID\");"
    WHAT "the chosen source's tally identity shows the cached number, not the reported text"
    CATCHES Vantrel/Revertive.UpdatesCacheAndDisplay/TallyLeadingZerosShownAsSent)
panel_fault(stray_tick_counts FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "        stopTimer(id);\n        return;"
    TO   "        stopTimer(id);\n        --flashCount;\n        return;"
    WHAT "a tick of another timer counts down the flash of Assign"
    CATCHES Vantrel/StrayTicks.LeaveTheFlashAlone/OneOfTimer2)
panel_fault(return_value_any_case FILE panels/Studio_A/Vantrel/parent_commands.cpp
    FROM "        if (value == \"all\")"
    TO   "        if (value == \"all\" || value == \"ALL\")"
    WHAT "the parent's query return=ALL is taken for return=all"
    CATCHES Vantrel/ParentProtocol.RepliesInTurn/QueryValueExact)
