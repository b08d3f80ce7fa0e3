#pragma once

#include "core/models/Records.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace ledgora {

// The currencies an owner can choose for a business, in the order pickers list them.
const QList<CurrencyOption> &currencyOptions();

// The first currency with that code. Lookups go by code only: some symbols are shared
// (¥ for CNY and JPY, kr for NOK and SEK).
std::optional<CurrencyOption> findCurrency(const QString &code);

// Suggested business types; an owner may also type one that is not in the list.
const QStringList &businessTypes();

} // namespace ledgora
