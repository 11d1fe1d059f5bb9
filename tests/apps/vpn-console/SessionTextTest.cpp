// The session's pure functions as tables: the status line, the connecting text with its
// dots (negative phases too), the screen decision, the tones and their label style.
#include "vpn-console/SessionText.h"

#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

// A row gives the inputs as plain C strings and the exact text expected; the loop wraps that text
// in a JxString, so the comparison covers every character.
struct StatusCase {
    bool connected;
    const char* state;
    const char* error;
    const char* text;
};

TEST(SessionTextTest, StatusTextFirstMatchingRowWins)
{
    // The rows show the precedence. Without a connection both the state and the error are ignored,
    // with one a non-empty error beats the state, and only then does the state choose the text. An
    // empty, unknown or differently cased state such as "READY" falls through to the sign-in text.
    const StatusCase cases[] = {
        {false, "ready", "Invalid credentials", "Client agent disconnected"},
        {true, "ready", "Invalid credentials", "Invalid credentials"},
        {true, "authenticating", "", "Signing in..."},
        {true, "restoring", "", "Restoring session..."},
        {true, "reconnecting", "", "Reconnecting saved session..."},
        {true, "logging_out", "", "Signing out..."},
        {true, "ready", "", "Signed in"},
        {true, "logged_out", "", "Sign in with your user account"},
        {true, "", "", "Sign in with your user account"},
        {true, "READY", "", "Sign in with your user account"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " / " + c.error);
        EXPECT_EQ(sessionStatusText(c.connected, c.state, c.error), JxString(c.text));
    }
}

struct ConnectingCase {
    bool connected;
    const char* state;
    int phase;
    const char* text;
};

TEST(SessionTextTest, ConnectingTextCountsDotsForEveryPhase)
{
    // The dots follow the phase modulo 4: phase 4 gives none and phase 5 gives one. A negative
    // phase must be brought into 0..3 first, because -6 % 4 is -2 in C++; adding 4 gives the two
    // dots of the last row.
    const ConnectingCase cases[] = {
        {false, "ready", -1, "Looking for the local VPN agent..."},
        {true, "restoring", 0, "Restoring your last session"},
        {true, "reconnecting", 1, "Reconnecting your last session."},
        {true, "authenticating", 2, "Validating your credentials.."},
        {true, "logged_out", 3, "Querying the VPN server..."},
        {true, "ready", 4, "Querying the VPN server"},
        {true, "", 5, "Querying the VPN server."},
        {true, "restoring", -4, "Restoring your last session"},
        {true, "restoring", -6, "Restoring your last session.."},
    };
    for (const ConnectingCase& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " phase " + std::to_string(c.phase));
        EXPECT_EQ(connectingText(c.connected, c.state, c.phase), JxString(c.text));
    }
}

struct ScreenCase {
    bool connected;
    const char* state;
    bool waitOver;
    bool wantsConnecting;
    ConsoleScreen screen;
};

TEST(SessionTextTest, ScreenDecisionTable)
{
    // Connected and "ready" leads to the main screen whether or not the wait is over. A missing
    // connection and the three states in progress hold the connecting screen even after the wait.
    // "logged_out" moves on to sign-in only once the wait is over.
    const ScreenCase cases[] = {
        {true, "ready", false, false, kScreenMain},
        {true, "ready", true, false, kScreenMain},
        {false, "ready", true, true, kScreenConnecting},
        {true, "restoring", true, true, kScreenConnecting},
        {true, "reconnecting", true, true, kScreenConnecting},
        {true, "authenticating", true, true, kScreenConnecting},
        {false, "authenticating", false, true, kScreenConnecting},
        {false, "logged_out", true, true, kScreenConnecting},
        {true, "logged_out", false, true, kScreenConnecting},
        {true, "logged_out", true, false, kScreenSignIn},
        {true, "logging_out", true, false, kScreenSignIn},
        {true, "", true, false, kScreenSignIn},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(std::string(c.connected ? "connected " : "alone ") + c.state + (c.waitOver ? " over" : " waiting"));
        // Three functions are checked on one row so that they cannot drift apart: wantsConnecting
        // is true exactly where the screen is kScreenConnecting, and sessionReady exactly where it
        // is kScreenMain.
        EXPECT_EQ(wantsConnectingScreen(c.connected, c.state, c.waitOver), c.wantsConnecting);
        EXPECT_EQ(sessionScreen(c.connected, c.state, c.waitOver), c.screen);
        EXPECT_EQ(sessionReady(c.connected, c.state), c.screen == kScreenMain);
    }
}

TEST(SessionTextTest, ToneAndItsLabelStyle)
{
    // These four calls cover both flags in full, and none of them yields 1, which is why 1 can
    // serve as the unknown tone below.
    EXPECT_EQ(statusTone(true, true), 3) << "an error wins";
    EXPECT_EQ(statusTone(true, false), 3);
    EXPECT_EQ(statusTone(false, true), 2);
    EXPECT_EQ(statusTone(false, false), 0);

    // The prefix stops inside "rgb(", so each expectation supplies the colour and the rest. The
    // size is written as given: -4 is not clamped.
    const char* prefix = "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(";
    EXPECT_EQ(makeStatusLabelStyle(0, 12), JxString(prefix) + "201, 216, 220); font-size: 12px; font-weight: 600; }");
    EXPECT_EQ(makeStatusLabelStyle(2, 12), JxString(prefix) + "207, 241, 228); font-size: 12px; font-weight: 600; }");
    EXPECT_EQ(makeStatusLabelStyle(3, 13), JxString(prefix) + "248, 214, 214); font-size: 13px; font-weight: 600; }");
    EXPECT_EQ(makeStatusLabelStyle(1, -4), JxString(prefix) + "201, 216, 220); font-size: -4px; font-weight: 600; }")
        << "an unknown tone paints neutral";
}

} // namespace
} // namespace jx
