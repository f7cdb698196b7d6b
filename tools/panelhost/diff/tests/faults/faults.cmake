# The faults, each a statement of the panel or of its host link changed as a slip of a developer
# would change it. NAME begins with the part of the system it breaks.

# The panel object and its start-up and tear-down.
vantrel_fault(teardown_device FILE panels/Studio_A/Vantrel/Vantrel.cpp
    FROM "    unregisterDevice(tallyDriver);"
    TO   "    unregisterDevice(sdiRouter);"
    WHAT "the tear-down unregisters the SDI router instead of the tally infodriver")

# Page navigation.
vantrel_fault(nav_same_panel FILE panels/Studio_A/Vantrel/navigation.cpp
    FROM "    if (currentPanel != 0)\n"
    TO   "    if (currentPanel != 0 && currentPanel != id)\n"
    WHAT "pressing the lit menu button again does not remove its panel first")
vantrel_fault(nav_show_result FILE panels/Studio_A/Vantrel/navigation.cpp
    FROM "        showPanel(decimal(id), layoutFile(id), \"\");"
    TO   "        if (!showPanel(decimal(id), layoutFile(id), \"\")) return;"
    WHAT "a panel the host answers PS for with null is taken as not shown")

# The revertive cache and display.
vantrel_fault(revertive_device FILE panels/Studio_A/Vantrel/revertives.cpp
    FROM "    if (event.device() != tallyDriver)"
    TO   "    if (event.device() != tallyDriver && event.device() != sdiRouter)"
    WHAT "revertives of the SDI router are taken for the tally infodriver's")
vantrel_fault(revertive_shows_number FILE panels/Studio_A/Vantrel/revertives.cpp
    FROM "                setControl(\"text\", text, decimal(panel.slots.panel), \"UMD_ID\");"
    TO   "                setControl(\"text\", decimal(text.toInt()), decimal(panel.slots.panel), \"UMD_ID\");"
    WHAT "the chosen destination's identity shows the cached number, not the reported text")
vantrel_fault(tally_shows_number FILE panels/Studio_A/Vantrel/revertives.cpp
    FROM "            setControl(\"text\", text, decimal(tallySlots.panel), \"Tally_ID\");"
    TO   "            setControl(\"text\", decimal(text.toInt()), decimal(tallySlots.panel), \"Tally_ID\");"
    WHAT "the chosen source's tally identity shows the cached number, not the reported text")

# Mixer input assignment and the take flash.
vantrel_fault(take_no_restart FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "    if (complete) {"
    TO   "    if (complete && !takeArmed) {"
    WHAT "a new choice while the take is armed disarms it instead of restarting the flash")
vantrel_fault(take_flash_ticks FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "constexpr int flashTicks = 20;"
    TO   "constexpr int flashTicks = 22;"
    WHAT "Assign flashes for twenty-two ticks")
vantrel_fault(take_group_keeps_armed FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "    } else if (takeArmed) {"
    TO   "    } else if (takeArmed && !mixerInputSelected) {"
    WHAT "a group change that unlights the output leaves the take armed")
vantrel_fault(group_unlights_disconnect FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "    if (outputSelected) {\n        unlight(outputSelected, outputControl(selectedOutput));\n        updateTake();"
    TO   "    if (outputSelected || disconnectSelected) {\n        unlight(outputSelected, outputControl(selectedOutput));\n        updateTake();"
    WHAT "a group change with Disconnect lit runs the arming rule again")
vantrel_fault(stray_tick FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "        stopTimer(id);"
    TO   "        stopTimer(takeTimer);"
    WHAT "a tick of another timer stops timer 1 instead")
vantrel_fault(stray_tick_counts FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "        stopTimer(id);\n        return;"
    TO   "        stopTimer(id);\n        --flashCount;\n        return;"
    WHAT "a tick of another timer counts down the flash of Assign")
vantrel_fault(cancel_keeps_output FILE panels/Studio_A/Vantrel/mixer_inputs.cpp
    FROM "    unlight(outputSelected, outputControl(selectedOutput));\n    unlight(disconnectSelected"
    TO   "    unlight(disconnectSelected"
    WHAT "Cancel leaves the chosen output lit")

# The UMD identity panels.
vantrel_fault(audio_keypad_limit FILE panels/Studio_A/Vantrel/umd_panels.cpp
    FROM "    {audioSlots, &Vantrel::audioRouter, 1, 256,"
    TO   "    {audioSlots, &Vantrel::audioRouter, 1, 255,"
    WHAT "the audio panel's keypad stops at 255")
vantrel_fault(umd_set_unchosen FILE panels/Studio_A/Vantrel/umd_panels.cpp
    FROM "        if (chosen == 0)"
    TO   "        if (chosen < 0)"
    WHAT "Set before any destination is chosen writes the slot below the panel's range")

vantrel_fault(umd_set_keeps_entry FILE panels/Studio_A/Vantrel/umd_panels.cpp
    FROM "        writeSlot(tallyDriver, decimal(entry), panel.slots.base() + chosen, true);\n        entry = 0;\n"
    TO   "        writeSlot(tallyDriver, decimal(entry), panel.slots.base() + chosen, true);\n"
    WHAT "Set shows 0 but keeps the keypad entry, which the next digit goes on from")

# The primary source tally panel.
vantrel_fault(set_needs_tally FILE panels/Studio_A/Vantrel/primary_source.cpp
    FROM "    if (control == \"Set\" && selectedSource != 0) {"
    TO   "    if (control == \"Set\" && selectedSource != 0 && selectedTally != 0) {"
    WHAT "Set before any tally is chosen writes nothing")
vantrel_fault(source_shows_tally FILE panels/Studio_A/Vantrel/primary_source.cpp
    FROM "decimal(tallyMap[selectedSource]), panel, \"Tally_ID\");"
    TO   "decimal(selectedTally), panel, \"Tally_ID\");"
    WHAT "choosing a source shows the chosen tally, not the source's own")

# The parent command protocol.
vantrel_fault(parent_return_prefix FILE panels/Studio_A/Vantrel/parent_commands.cpp
    FROM "    if (head == \"return\") {"
    TO   "    if (head.startsWith(\"return\")) {"
    WHAT "every head that begins with return is taken for the query")
vantrel_fault(return_value_any_case FILE panels/Studio_A/Vantrel/parent_commands.cpp
    FROM "        if (value == \"all\")"
    TO   "        if (value == \"all\" || value == \"ALL\")"
    WHAT "the parent's query return=ALL is taken for return=all")
vantrel_fault(parent_keeps_param FILE panels/Studio_A/Vantrel/parent_commands.cpp
    FROM "        myParam = value;"
    TO   "        if (value.length() > 0) myParam = value;"
    WHAT "myParam without a value keeps the parameter instead of emptying it")

# The host link: the channel, the command set, the decoders, the alarm handling.
vantrel_fault(empty_parent_reply FILE host_link/src/zarn_script_helper.cpp
    FROM "            if (length > 0) {"
    TO   "            if (length >= 0) {"
    WHAT "an empty parent reply comes as an empty buffer instead of null")
vantrel_fault(tick_id_short FILE host_link/src/zarn_script_helper.cpp
    FROM "timerEvent(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));"
    TO   "timerEvent(static_cast<short>(reinterpret_cast<std::intptr_t>(data)));"
    WHAT "a timer id is read as a 16-bit number")
vantrel_fault(alarm_handling_on FILE host_link/src/zarn_script_helper.cpp
    FROM "      alarmHandling(false) {}"
    TO   "      alarmHandling(true) {}"
    WHAT "alarm presses are taken by the alarm handling, which Vantrel leaves off")
vantrel_fault(null_name_empties FILE host_link/src/host_commands.cpp
    FROM "    if (reply != nullptr) {\n        out = reply;\n    }"
    TO   "    out = reply != nullptr ? reply : \"\";"
    WHAT "a name look-up without a reply empties the name instead of keeping it")
vantrel_fault(empty_directory FILE host_link/src/host_commands.cpp
    FROM "    const bool inDirectory = directory.length() > 0;"
    TO   "    const bool inDirectory = true;"
    WHAT "an empty panel directory still puts a '/' before the layout file")
vantrel_fault(apostrophe_kept FILE host_link/src/command_text.cpp
    FROM "        *p = graveAccent;"
    TO   "        *p = apostrophe;"
    WHAT "an apostrophe in a text field of four bytes or more is sent as it is")
vantrel_fault(value_scan_goes_on FILE host_link/src/parsed_command.cpp
    FROM "            value = buffer + i + 1;\n            break;"
    TO   "            value = buffer + i + 1;"
    WHAT "the parse of a command goes on after the first '='")
vantrel_fault(sub_field_dot FILE host_link/src/parsed_command.cpp
    FROM "        if (c == '.') {"
    TO   "        if (c == ',') {"
    WHAT "sub-fields are cut at commas instead of dots")
