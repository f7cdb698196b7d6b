# Faults of the scenario's checks, each a statement changed as a slip would change it, and the row
# of the scenario's tests that must fail on it: scenario_fault(NAME FILE path FROM text TO text
# WHAT text CATCHES Instance/Suite.Test/Row).

scenario_fault(sent_kept_from_earlier_actions FILE tools/panelhost/scenario/runner.cpp
    FROM "        sentCount_ = 0;\n        printer_.beginGroup();"
    TO   "        printer_.beginGroup();"
    WHAT "expect sent is met by a command an earlier action sent"
    CATCHES Checks/Expectation.FailsWhereOnlyAnotherStepOrValueWouldMeetIt/sent_by_an_earlier_action)
scenario_fault(timer_period_unheld FILE tools/panelhost/scenario/runner.cpp
    FROM "    if (running && s.period != 0 && it->second.period != s.period) {"
    TO   "    if (running && s.period == 0 && it->second.period != s.period) {"
    WHAT "expect timer ID running PERIOD passes whatever the timer's period"
    CATCHES Checks/Expectation.FailsWhereOnlyAnotherStepOrValueWouldMeetIt/timer_with_a_longer_period)
