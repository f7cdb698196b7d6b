# Faults of the comparison of two builds, each a statement changed as a slip would change it, and
# the row of diff's tests that must fail on it: diff_fault(NAME FILE path FROM text TO text WHAT
# text CATCHES Instance/Suite.Test/Row).

diff_fault(reply_ids_unheld FILE tools/panelhost/diff/diff.cpp
    FROM "capture::sameCall(*x, *y)"
    TO   "capture::sameCall(*x, *y, false)"
    WHAT "the two builds' reply ids are not compared, so hand-backs in another order pass"
    CATCHES Calls/BuildsPart.AtTheFirstCallOneMadeOtherwise/hand_backs_in_another_order)
