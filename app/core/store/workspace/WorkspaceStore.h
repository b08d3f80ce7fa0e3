#pragma once

#include "core/store/workspace/WorkspaceLoader.h"
#include "core/store/workspace/WorkspaceSnapshot.h"

#include <QtGlobal>

#include <QCoroTask>

#include <functional>

namespace ledgora {

class AppStore;

// Session and workspace loading: the full load of the signed-in user's workspace. The reading is
// WorkspaceLoader's (a snapshot, no store touched); apply() is the one place where a snapshot is
// put into the parts, all lists in one go.
class WorkspaceStore
{
public:
    explicit WorkspaceStore(AppStore &store);

    // The reader behind loadWorkspace; it lives as long as the store, like the reads it starts.
    WorkspaceLoader &loader() { return m_loader; }

    // Finds the signed-in user's business, role and branch and reads all of its data into a
    // snapshot, then applies it. When loads overlap, the one started last wins and an older one
    // finishing later is dropped. On failure the store keeps what it held, listeners are notified
    // and the error is raised unchanged. Without a signed-in user the store is cleared. Notifies
    // when it starts and when it ends.
    QCoro::Task<void> loadWorkspace();

    // Shows the user's workspace as this till kept it (see LocalStore::openWorkspaceCopy): applied
    // at once, to be brought up to date by refresh(). False when the till holds no whole copy for
    // the user; the caller loads in full then. `offline`: the backend could not be reached.
    QCoro::Task<bool> openFromCopy(QString userId, bool offline);
    // Hands what the store holds from the backend to the till's copy: soon after a change (several
    // changes close together make one write), or now, e.g. before a sign-out empties the store.
    void scheduleCopySave();
    void saveCopyNow();

    // What every operation that lets the backend change data runs afterwards instead of a full
    // load: reads only what changed since the last load or refresh and puts it in place, ending
    // with the store a full load would give. Falls back to a full load when it cannot prove the
    // changes complete. Raises what the backend raises; notifies when something changed.
    QCoro::Task<void> refresh();
    // Refreshes without a caller waiting, after `firstDelayMs`: a failure is logged ("Ledgora
    // refresh failed: ...") and tried again a few times, a little later each time, while the same
    // user stays signed in.
    void refreshInBackground(int attempts = 5, int firstDelayMs = 2000);
    // After a write the backend has stored: refreshes, and when that fails hands the reason to
    // logFailure and tries again in the background instead of raising. A stored write must never
    // read as failed: the cashier would sell the goods, or pay the money out, a second time.
    QCoro::Task<void> refreshAfterStoredWrite(std::function<void(const QString &reason)> logFailure);
    // Full loads applied since the store was made (a sign-in from the till's copy makes none).
    int fullLoads() const { return m_fullLoads; }
    // True while a refresh runs.
    bool refreshing() const { return m_refreshRunning; }

    // Puts a snapshot into the store's parts at once, unless a newer load (or a clearing of the
    // store) was applied since `generation` began (see beginLoad). Returns whether it was
    // applied. Does not notify.
    bool apply(WorkspaceSnapshot snapshot, quint64 generation, bool fromCopy = false);
    // The number a load takes when it starts; apply() compares it with the last one applied.
    quint64 beginLoad() { return ++m_loadGeneration; }
    // Makes every running load stale (AppStore::clearLocal); the next refresh is a full load.
    void dropRunningLoads()
    {
        m_appliedGeneration = ++m_loadGeneration;
        m_index = SyncIndex();
        m_identity = sync::Identity();
        m_copySaveDue = false;
    }

    // The watermark of the last load or refresh applied; -1 before the first or when the backend
    // keeps no change markers.
    qint64 watermark() const { return m_index.watermark; }
    // Whether the sales the backend gave (by the last load or refresh) include this one.
    bool holdsStoredSale(const QString &id) const;

private:
    QCoro::Task<void> refreshOnce();
    // The backend's lists as the store holds them (the outbox's overlay taken off), with the
    // session, business and index they go with.
    WorkspaceSnapshot capture();

    AppStore &m_store;
    WorkspaceLoader m_loader;
    quint64 m_loadGeneration = 0;
    quint64 m_appliedGeneration = 0;
    SyncIndex m_index;
    sync::Identity m_identity;
    // Refreshes run one at a time; a caller that asks while one runs gets one that starts after
    // its request (its own changes included), shared with everyone else who asked meanwhile.
    bool m_refreshRunning = false;
    quint64 m_refreshRequested = 0;
    quint64 m_refreshServed = 0;
    // A copy save is due (scheduleCopySave) for the load applied as this generation.
    bool m_copySaveDue = false;
    int m_fullLoads = 0;
    quint64 m_copySaveGeneration = 0;
};

} // namespace ledgora
