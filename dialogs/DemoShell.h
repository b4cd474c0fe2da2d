// The frame of the screenshot demos: a stand-in main window, one window
// shown over it, and with --grab a screenshot once it is up.
#pragma once

#include <functional>
#include <string>

// Runs "PROGRAM WHAT [--grab FILE]": creates the application and the
// stand-in main window, runs setup, then show(WHAT, live) from the event
// loop. show returns true when its window stays up without a modal loop;
// otherwise a live run ends when it returns. With --grab the screen is saved
// to FILE after a second and the program ends. teardown runs last.
int RunDemo(int argc, char** argv, const char* usage, const std::function<void()>& setup,
            const std::function<bool(const std::string& what, bool live)>& show, const std::function<void()>& teardown);
