#include "core/constants/BusinessOptions.h"

namespace ledgora {

const QList<CurrencyOption> &currencyOptions()
{
    static const QList<CurrencyOption> options = {
        {QStringLiteral("AED"), QStringLiteral("UAE Dirham"), QStringLiteral("د.إ")},
        {QStringLiteral("AUD"), QStringLiteral("Australian Dollar"), QStringLiteral("A$")},
        {QStringLiteral("BRL"), QStringLiteral("Brazilian Real"), QStringLiteral("R$")},
        {QStringLiteral("CAD"), QStringLiteral("Canadian Dollar"), QStringLiteral("C$")},
        {QStringLiteral("CHF"), QStringLiteral("Swiss Franc"), QStringLiteral("CHF")},
        {QStringLiteral("CNY"), QStringLiteral("Chinese Yuan"), QStringLiteral("¥")},
        {QStringLiteral("EGP"), QStringLiteral("Egyptian Pound"), QStringLiteral("E£")},
        {QStringLiteral("EUR"), QStringLiteral("Euro"), QStringLiteral("€")},
        {QStringLiteral("GBP"), QStringLiteral("British Pound Sterling"), QStringLiteral("£")},
        {QStringLiteral("GHS"), QStringLiteral("Ghanaian Cedi"), QStringLiteral("₵")},
        {QStringLiteral("HKD"), QStringLiteral("Hong Kong Dollar"), QStringLiteral("HK$")},
        {QStringLiteral("INR"), QStringLiteral("Indian Rupee"), QStringLiteral("₹")},
        {QStringLiteral("JPY"), QStringLiteral("Japanese Yen"), QStringLiteral("¥")},
        {QStringLiteral("KES"), QStringLiteral("Kenyan Shilling"), QStringLiteral("KSh")},
        {QStringLiteral("KRW"), QStringLiteral("South Korean Won"), QStringLiteral("₩")},
        {QStringLiteral("MAD"), QStringLiteral("Moroccan Dirham"), QStringLiteral("DH")},
        {QStringLiteral("MXN"), QStringLiteral("Mexican Peso"), QStringLiteral("Mex$")},
        {QStringLiteral("MYR"), QStringLiteral("Malaysian Ringgit"), QStringLiteral("RM")},
        {QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")},
        {QStringLiteral("NOK"), QStringLiteral("Norwegian Krone"), QStringLiteral("kr")},
        {QStringLiteral("NZD"), QStringLiteral("New Zealand Dollar"), QStringLiteral("NZ$")},
        {QStringLiteral("QAR"), QStringLiteral("Qatari Riyal"), QStringLiteral("QR")},
        {QStringLiteral("SAR"), QStringLiteral("Saudi Riyal"), QStringLiteral("﷼")},
        {QStringLiteral("SEK"), QStringLiteral("Swedish Krona"), QStringLiteral("kr")},
        {QStringLiteral("SGD"), QStringLiteral("Singapore Dollar"), QStringLiteral("S$")},
        {QStringLiteral("TRY"), QStringLiteral("Turkish Lira"), QStringLiteral("₺")},
        {QStringLiteral("TZS"), QStringLiteral("Tanzanian Shilling"), QStringLiteral("TSh")},
        {QStringLiteral("UGX"), QStringLiteral("Ugandan Shilling"), QStringLiteral("USh")},
        {QStringLiteral("USD"), QStringLiteral("US Dollar"), QStringLiteral("$")},
        {QStringLiteral("XAF"), QStringLiteral("Central African CFA Franc"), QStringLiteral("FCFA")},
        {QStringLiteral("XOF"), QStringLiteral("West African CFA Franc"), QStringLiteral("CFA")},
        {QStringLiteral("ZAR"), QStringLiteral("South African Rand"), QStringLiteral("R")},
        {QStringLiteral("ZMW"), QStringLiteral("Zambian Kwacha"), QStringLiteral("ZK")},
    };
    return options;
}

std::optional<CurrencyOption> findCurrency(const QString &code)
{
    for (const CurrencyOption &option : currencyOptions()) {
        if (option.currency_code == code)
            return option;
    }
    return std::nullopt;
}

const QStringList &businessTypes()
{
    static const QStringList types = {
        QStringLiteral("Retail / Store"),
        QStringLiteral("Furniture"),
        QStringLiteral("Supermarket / Grocery"),
        QStringLiteral("Restaurant"),
        QStringLiteral("Bakery"),
        QStringLiteral("Salon / Barbershop"),
        QStringLiteral("Fashion / Clothing"),
        QStringLiteral("Electronics"),
        QStringLiteral("Phone / Computer Shop"),
        QStringLiteral("Pharmacy"),
        QStringLiteral("Hardware / Building Materials"),
        QStringLiteral("Wholesale / Distribution"),
        QStringLiteral("Manufacturing"),
        QStringLiteral("Construction"),
        QStringLiteral("Farm / Agriculture"),
        QStringLiteral("Hotel / Hospitality"),
        QStringLiteral("Transport / Logistics"),
        QStringLiteral("Auto Parts / Automotive"),
        QStringLiteral("Real Estate"),
        QStringLiteral("School / Education"),
        QStringLiteral("Clinic / Medical"),
        QStringLiteral("Printing / Media"),
        QStringLiteral("Professional Services"),
        QStringLiteral("Repair / Maintenance"),
        QStringLiteral("Other"),
    };
    return types;
}

} // namespace ledgora
