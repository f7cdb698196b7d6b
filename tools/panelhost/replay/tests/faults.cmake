# Faults of replay's comparison, each a statement changed as a slip would change it, and the row
# of replay's tests that must fail on it: replay_fault(NAME FILE path FROM text TO text WHAT text
# CATCHES Instance/Suite.Test/Row).

replay_fault(more_past_the_event FILE tools/panelhost/replay/replay.cpp
    FROM "i < std::max(expected.size(), came)"
    TO   "i < expected.size()"
    WHAT "a call the build makes past the captured calls of an event is not compared"
    CATCHES Builds/ReplayLeaves.TheCaptureWhereTheBuildDoesOtherwise/a_command_more_at_the_end_of_an_event)
replay_fault(hand_back_of_any_reply FILE tools/panelhost/replay/capture_player.cpp
    FROM "const bool same = it != ids.end() && it->second == captured.as<HandBack>()->id;"
    TO   "const bool same = it != ids.end();"
    WHAT "a hand-back of another of the host's replies than the captured one passes"
    CATCHES Builds/ReplayLeaves.TheCaptureWhereTheBuildDoesOtherwise/hand_backs_in_another_order)
