# The folders of a release archive, each named after where its files go: into the host's panel
# directory, into it only while a session is recorded, nowhere (the tools run where they are
# unpacked), and the guides. panelhost finds the panel and its layouts through the first, seen
# from its own folder.
set(PANEL_RELEASE_PANEL_FOLDER panel-directory)
set(PANEL_RELEASE_TAP_FOLDER tap)
set(PANEL_RELEASE_TOOLS_FOLDER tools)
set(PANEL_RELEASE_GUIDES_FOLDER guides)
