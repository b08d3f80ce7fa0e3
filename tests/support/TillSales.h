#pragma once

#include "core/store/AppStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <QCoroTask>

#include <optional>

// A till's sale, waited for until the backend has it: committed on the till, sent by the uploader
// and brought back by a refresh (the till's outbox no longer holds it). Gives the sale as the
// lists then hold it; nothing when the till refused the cart, or when the backend refused the sale
// (it then waits among the sales that need attention) or did not take it in time.
inline std::optional<ledgora::SaleTransaction> sellAndSend(ledgora::AppStore &store,
                                                           QList<ledgora::SalesCart::Entry> lines,
                                                           QString method, QString name = {},
                                                           QString phone = {}, int timeoutMs = 30000)
{
    using namespace ledgora;
    const std::optional<SaleTransaction> recorded =
        store.till().recordCart(lines, method, name, phone);
    if (!recorded)
        return std::nullopt;
    auto inOutbox = [&store](const QString &id) -> const OutboxSale * {
        for (const OutboxSale &sale : store.local().outbox()) {
            if (sale.id == id)
                return &sale;
        }
        return nullptr;
    };
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const OutboxSale *waiting = inOutbox(recorded->id);
        if (!waiting)
            break;
        if (waiting->state == OutboxSale::State::Attention)
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    if (inOutbox(recorded->id))
        return std::nullopt;
    for (const SaleTransaction &sale : store.till().sales) {
        if (sale.id == recorded->id)
            return sale;
    }
    return std::nullopt;
}
