#pragma once

// The text of the page a banner view shows: the engine hands it over later,
// on the view's thread; empty when none came within five seconds.

#include <QTest>
#include <QWebEnginePage>

#include <memory>
#include <optional>

#include "bannerview.h"

inline QString pageText(BannerView *view)
{
    if (!view->page())
        return QString();
    auto text = std::make_shared<std::optional<QString>>();
    view->page()->toPlainText([text](const QString &t) { *text = t; });
    (void)QTest::qWaitFor([&] { return text->has_value(); }, 5000);
    return text->value_or(QString());
}
