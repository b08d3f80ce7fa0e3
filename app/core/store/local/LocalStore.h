#pragma once

#include "core/models/Records.h"
#include "core/store/local/LocalDatabase.h"
#include "core/store/local/SaleOutbox.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <vector>
#include <optional>

namespace ledgora {

class AppStore;

// The till's own database and what lives in it: the outbox of sales (every sale is committed
// here first, then sent by the uploader), and whether the backend could be reached lately.
//
// Sales still in the outbox are laid over the lists the backend gave: they are among the sales
// (marked waiting_upload) and their units are off the products' stock, so the till never sells
// the same unit twice and History shows them. The overlay is taken off before a refresh changes
// the lists and laid again afterwards; a sale the backend already holds is not laid again, and
// once sent it leaves the outbox as soon as a refresh has brought it.
class LocalStore : public QObject
{
    Q_OBJECT
public:
    // The uploader's pauses after a failed attempt: doubling from the first up to the longest.
    static constexpr int firstRetryDelayMs = 1000;
    static constexpr int longestRetryDelayMs = 15000;

    explicit LocalStore(AppStore &store);
    ~LocalStore() override;

    // Opens the database of the signed-in user and business (when not open already), lays the
    // outbox over the lists and starts the uploader. Called after every full load.
    void attach(const QString &userId, const QString &businessId);
    // Closes it; the outbox stays on disk for the next sign-in.
    void detach();
    bool attached() const { return m_database.isOpen(); }

    // --- state ---
    // False once a call to the backend failed for want of a connection, true again after one
    // got through.
    bool online() const { return m_online; }
    void noteReachable(bool reachable);
    // Own sales not sent yet (waiting or being sent), and those that need attention.
    int waitingCount() const;
    // Sales other users made on this till and left waiting (they go up at their next sign-in, or
    // now when an owner or a manager is signed in).
    int othersWaitingCount() const;
    int attentionCount() const;
    bool uploading() const { return m_uploading; }
    QList<OutboxSale> attentionSales() const;
    const QList<OutboxSale> &outbox() const { return m_outbox; }

    // --- the till ---
    // Commits the sale to the outbox (one transaction: the sale, its lines, its outbox row), lays
    // it over the lists, notifies and wakes the uploader. Returns the sale as the lists now hold
    // it, or nothing when it could not be committed (logged). Never waits for the network.
    std::optional<SaleTransaction> recordSale(OutboxSale sale);
    // A sale that needs attention is tried once more.
    void retry(const QString &saleId);
    // Wakes the uploader now (e.g. the link is back).
    void uploadNow();

    // --- the overlay, for the workspace's loads and refreshes ---
    void withdrawOverlay();
    void applyOverlay();
    // The lists were replaced wholesale: nothing of the overlay is in them any more.
    void forgetOverlay();

    // For tests: the pauses between attempts, and the database itself.
    void setRetryDelays(int firstMs, int longestMs);
    LocalDatabase &database() { return m_database; }

    static SaleTransaction saleRecord(const OutboxSale &sale);

Q_SIGNALS:
    // The outbox or the connection state changed (not the lists: AppStore::changed says that).
    void statusChanged();

private:
    QCoro::Task<void> runUploader();
    QCoro::Task<bool> pause(int delayMs, quint64 generation);
    void reloadOutbox();
    void setState(const QString &id, OutboxSale::State state, const QString &reason = QString());
    OutboxSale *find(const QString &id);
    void changedStatus();
    // The outbox a sale is kept in: the signed-in user's own, or another user's on this till.
    SaleOutbox *outboxOf(const QString &userId);
    void openOthers();
    bool mayUploadForOthers() const;

    AppStore &m_store;
    LocalDatabase m_database;
    SaleOutbox m_sales{m_database};
    QString m_userId;
    QString m_businessId;
    // Other users' databases of the same business on this till.
    struct OtherOutbox
    {
        QString userId;
        std::unique_ptr<LocalDatabase> database;
        std::unique_ptr<SaleOutbox> sales;
    };
    std::vector<OtherOutbox> m_others;
    QList<OutboxSale> m_outbox; // as on disk: own sales in the order rung up, then the others'
    bool m_online = true;
    bool m_uploading = false;
    bool m_wake = false;
    quint64 m_generation = 0; // a detach ends the uploader of the attach before it
    int m_firstDelayMs = firstRetryDelayMs;
    int m_longestDelayMs = longestRetryDelayMs;

    // What the overlay changed in the lists: sale ids added, units taken off per product.
    QList<QString> m_laidSales;
    QHash<QString, int> m_laidUnits;
};

} // namespace ledgora
