#pragma once

#include <QtGlobal>

#if defined(LEDGORA_APP_LIBRARY)
#define LEDGORA_APP_EXPORT Q_DECL_EXPORT
#else
#define LEDGORA_APP_EXPORT Q_DECL_IMPORT
#endif
