/*
 * Puts the notifier under a test's control by replacing what it depends on before the shared
 * instance is reset. FakeCenter stores permission requests and posted notices until the test calls
 * answer or click, so replies come exactly when the test wants them. Each test starts and ends
 * with the shared objects reset, so nothing carries over to the next one.
 */
#pragma once

#include "foundation/Notifier.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/ActivationPolicy.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

// A notification centre whose permission answer and clicks the test gives by hand.
class FakeCenter : public platform::NotificationCenter {
public:
    struct Added {
        QString identifier, title, body;
    };
    std::vector<Authorization> pending;
    std::vector<Added> added;

    void requestAuthorization(Authorization completion) override { pending.push_back(std::move(completion)); }
    void add(const QString& identifier, const QString& title, const QString& body) override
    {
        added.push_back({identifier, title, body});
    }
    void answer(bool granted)
    {
        // The list is moved out before the calls, so a completion that asks for permission again
        // adds to pending and not to the vector being walked.
        auto all = std::move(pending);
        pending.clear();
        for (auto& c : all)
            c(granted, granted ? QString() : QStringLiteral("refused"));
    }
    void click(size_t index) { emit didReceiveResponse(added.at(index).identifier); }
};

// A private home, a hand-moved clock, a fake centre and a fresh Notifier for every test.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the notifier is reset, so one created afterwards finds the fake centre.
        platform::NotificationCenter::setCurrent(center);
        platform::ActivationPolicy::resetShared();
        Notifier::resetShared();
    }
    void TearDown() override
    {
        // The notifier goes first, while the fake centre is still the current one.
        Notifier::resetShared();
        platform::NotificationCenter::setCurrent(nullptr);
        platform::ActivationPolicy::resetShared();
    }
    static void settle() { QCoreApplication::processEvents(); }

    // Members are built before SetUp and destroyed after TearDown, so home and clock outlast the
    // notifier's reset.
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
};
