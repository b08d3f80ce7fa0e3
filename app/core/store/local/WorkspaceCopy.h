#pragma once

#include "core/store/workspace/WorkspaceSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ledgora {

class LocalDatabase;

// The signed-in user's workspace kept on the till, in the till's own database beside the outbox:
// the lists exactly as the backend gave them (the outbox's overlay is never in them), where each
// row sits and the watermark they were read up to. A sign-in on this till shows it at once and
// then brings it up to date by changes, as a refresh would.
//
// It is one checksummed record: a copy that does not read back whole (a torn write, a damaged
// disk, a file of another format) is treated as missing, and the workspace is loaded in full.
namespace workspace_copy {

// The format of the record; a copy written in another format is not read.
constexpr quint32 format = 1;

// The snapshot as the record holds it, and back. decode() yields nothing for anything that is not
// a whole record of this format.
QByteArray encode(const WorkspaceSnapshot &snapshot);
std::optional<WorkspaceSnapshot> decode(const QByteArray &record);

// Reads the record of an open database; nothing when there is none or it does not read back.
std::optional<QByteArray> read(LocalDatabase &database);
// Writes the record into the database file at `path` through a connection of its own, so that it
// may run on a worker thread while the outbox is written on the main one. False when it could not
// be written (the reason logged).
bool writeToFile(const QString &path, const QByteArray &record);
// Removes the record (the outbox stays).
bool erase(LocalDatabase &database);
// After a record did not read back: when the whole file is not sound, it is closed and moved aside
// (kept as ".damaged-<time>", as a file found damaged at opening), so that the next opening makes
// a new one. True when that happened.
bool setAsideIfDamaged(LocalDatabase &database);

} // namespace workspace_copy

} // namespace ledgora
