// A library that is no panel: it lacks the export.
extern "C" int not_a_panel_export() {
    return 0;
}
