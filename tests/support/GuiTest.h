#pragma once
// Shared by the widget tests on the offscreen platform.

// The offscreen platform warns on every opacity step and raise(); those lines would bury the
// test's own messages. Call from initTestCase (after QtTest has installed its handler).
void QuietOffscreenWarnings();
