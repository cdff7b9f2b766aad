// The hand-off of a worker's result to the main thread.
#pragma once

#include <functional>

// Runs step on the main thread and waits until it has finished. Called on the
// main thread itself, it simply runs step.
void RunOnMainThread(const std::function<void()> &step);
