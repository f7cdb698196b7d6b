// The one interface both sides of the channel implement: the panel host's callback object and
// the script object. The slot order (destructor, then callback) is binding for both sides.
#pragma once

class zarn_client_callback {
public:
    // The owner ends the object through the interface.
    virtual ~zarn_client_callback() = default;
    // One call on the channel: data and a type code in, a text pointer or null out.
    // Script to host: type 0 sends a command text (valid during the call only; the result is
    // the host's reply, owned by the host); type 5 hands a reply back to the host.
    // Host to script: types 1 to 7 (see zarn_script_helper::callback).
    virtual char* callback(void* data, int type) = 0;
};
