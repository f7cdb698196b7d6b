/*
 * Answers the commands a parent panel sends to this object. Queries are built into a reply text,
 * while assignments store the value and give an empty string, the same result an unknown head
 * gets.
 */
#include "Vantrel.h"

namespace {
// A one-entry list in the form the parent panel reads listings in.
zarn_string listing(const zarn_string& entry) {
    zarn_stringlist list;
    list << entry;
    return list.toString(10);
}
} // namespace

zarn_string Vantrel::parentEvent(parent_event& event) {
    const zarn_string head = event.head();
    const zarn_string value = event.value();

    if (head == "return") {
        // The full query answers in list form, the single-name query below as a bare pair: with
        // myParam holding 5 it gives "myParam=5".
        if (value == "all")
            return listing(zarn_string("myParam=%1").arg(myParam));
        if (value == "myParam")
            return zarn_string("%1=%2").arg(value).arg(myParam);
        return zarn_string();
    }
    if (head == "instance") {
        if (value != instance)
            instance = value;
        return zarn_string();
    }
    if (head == "myParam") {
        myParam = value;
        return zarn_string();
    }
    if (head == "_events")
        return listing("notify=*");
    if (head == "_commands")
        return listing("myParam=[value]");
    return zarn_string();
}
