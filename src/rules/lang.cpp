// The language rows and the lists merged from them. The rows are constant
// data; every merged list is built once, under the one-time initialisation of
// a function-local static, and only read afterwards.
#include "rules/lang.h"

#include <algorithm>
#include <optional>

#include "common/unicode.h"
#include "rules/text.h"

namespace tarnel::rules {
namespace {

// clang-format off
// row en: no titles
const DateLabel r0_dates[] = {{"statement period", DateLabelKind::Period}, {"billing period", DateLabelKind::Period}, {"for the period", DateLabelKind::Period}, {"period ending", DateLabelKind::Period}, {"period:", DateLabelKind::Period}, {"statement date", DateLabelKind::StatementDate}, {"closing date", DateLabelKind::StatementDate}, {"due date", DateLabelKind::DueDate}, {"payment due", DateLabelKind::DueDate}, {"due by", DateLabelKind::DueDate}, {"due on", DateLabelKind::DueDate}, {"pay by", DateLabelKind::DueDate}, {"if received by", DateLabelKind::DueDate}, {"received by", DateLabelKind::DueDate}, {"payable by", DateLabelKind::DueDate}, {"completion date", DateLabelKind::DueDate}, {"possession date", DateLabelKind::DueDate}, {"expiry date", DateLabelKind::DueDate}, {"expiration date", DateLabelKind::DueDate}, {"irrevocable", DateLabelKind::DueDate}, {"date of acceptance", DateLabelKind::IssueDate}, {"acceptance date", DateLabelKind::IssueDate}, {"offer date", DateLabelKind::IssueDate}, {"date of sale", DateLabelKind::IssueDate}, {"sale date", DateLabelKind::IssueDate}, {"invoice date", DateLabelKind::IssueDate}, {"date of issue", DateLabelKind::IssueDate}, {"issue date", DateLabelKind::IssueDate}, {"issued on", DateLabelKind::IssueDate}, {"bill date", DateLabelKind::IssueDate}, {"billing date", DateLabelKind::IssueDate}, {"receipt date", DateLabelKind::IssueDate}, {"order date", DateLabelKind::IssueDate}, {"payment date", DateLabelKind::IssueDate}, {"transaction date", DateLabelKind::IssueDate}, {"purchase date", DateLabelKind::IssueDate}, {"date of purchase", DateLabelKind::IssueDate}, {"effective date", DateLabelKind::IssueDate}, {"pay date", DateLabelKind::PayDate}, {"check date", DateLabelKind::PayDate}, {"cheque date", DateLabelKind::PayDate}, {"quote date", DateLabelKind::IssueDate}, {"quotation date", DateLabelKind::IssueDate}, {"estimate date", DateLabelKind::IssueDate}, {"valid until", DateLabelKind::DueDate}, {"valid through", DateLabelKind::DueDate}, {"expires on", DateLabelKind::DueDate}, {"dated", DateLabelKind::IssueDate}, {"date:", DateLabelKind::Generic}, {"date", DateLabelKind::Generic}, {"date of delivery", DateLabelKind::OtherThing}, {"delivery date", DateLabelKind::OtherThing}, {"date of service", DateLabelKind::OtherThing}, {"service date", DateLabelKind::OtherThing}};
// Full names and abbreviations are separate entries that carry the same number, so "january" and
// "jan" both give 1. May has one entry because its short form is the same word. Spellings that
// other rows share, such as "april" in the de row or "mar" in the es, pt and it rows, have the
// same number there, so a duplicate in the merged list cannot change the month that is read.
const MonthName r0_months[] = {{"january", 1}, {"february", 2}, {"march", 3}, {"april", 4}, {"may", 5}, {"june", 6}, {"july", 7}, {"august", 8}, {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12}, {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"jun", 6}, {"jul", 7}, {"aug", 8}, {"sept", 9}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
constexpr std::string_view r0_total_labels[] = {"purchase price", "sale price", "selling price", "total price", "total amount due", "amount due", "total due", "balance due", "amount payable", "grand total", "total amount", "amount paid", "total paid", "invoice total", "order total", "total charged"};
// The bare words are kept apart from the longer labels in the column before. most_phrases() scores
// total_labels but not this column: "total" stands in the en, fr, es and pt rows alike, so it
// could not tell those languages apart.
constexpr std::string_view r0_total_words[] = {"total"};
// "seller" is here and in the issuer labels as well, so a match in one of the two lists does not
// rule out the other.
constexpr std::string_view r0_recipient_labels[] = {"bill to", "billed to", "ship to", "sold to", "customer", "client", "prepared for", "account holder", "attention", "attn", "to:", "recipient", "buyer", "purchaser", "seller", "tenant", "landlord", "lessee", "co-buyer"};
constexpr std::string_view r0_issuer_labels[] = {"from", "vendor", "seller", "merchant", "supplier", "sold by", "issued by", "billed by", "bill from", "payee", "pay to", "company"};
// This row has no titles, so all_common_words() gets the English document words from this list
// alone. "invoice", "receipt" and "statement" have to stay here for has_common_word() to know
// them, whereas the other rows also contribute their title phrases.
constexpr std::string_view r0_common_words[] = {"invoice", "receipt", "statement", "bill", "order", "confirmation", "agreement", "contract", "tax", "page", "date", "total", "account", "customer", "payment", "report", "summary", "number", "balance", "amount", "stub", "payslip", "earnings", "payroll", "quote", "quotation", "estimate"};
// The two sides of a lease are fitted into the sale roles: landlord and lessor count as Seller,
// tenant and lessee as Client. The rows below follow the same mapping. Singular, plural and "(s)"
// forms are separate entries, and all_party_labels() puts the longer form first, so "buyer(s)"
// with 8 characters comes before "buyers" with 6 and "buyer" with 5.
const PartyLabel r0_parties[] = {{"buyer(s)", PartyRole::Buyer}, {"buyers", PartyRole::Buyer}, {"buyer", PartyRole::Buyer}, {"purchaser(s)", PartyRole::Buyer}, {"purchasers", PartyRole::Buyer}, {"purchaser", PartyRole::Buyer}, {"co-buyer", PartyRole::Buyer}, {"seller(s)", PartyRole::Seller}, {"sellers", PartyRole::Seller}, {"seller", PartyRole::Seller}, {"vendor(s)", PartyRole::Seller}, {"vendors", PartyRole::Seller}, {"landlords", PartyRole::Seller}, {"landlord", PartyRole::Seller}, {"lessor", PartyRole::Seller}, {"tenants", PartyRole::Client}, {"tenant", PartyRole::Client}, {"lessee", PartyRole::Client}, {"client name", PartyRole::Client}, {"clients", PartyRole::Client}, {"client", PartyRole::Client}, {"customer name", PartyRole::Client}, {"customer", PartyRole::Client}};

// In each row that has titles, the number after t stands for the same kind: t0 is Tax, t1
// CardStatement, t2 BankStatement, t3 Invoice, t4 Receipt, t5 PaymentConfirmation, t6
// OrderConfirmation, t7 ExpenseReport, t8 Agreement, t9 PayStub and t10 Quote. Phrases are written
// in lower case because they are looked up in text that has already been lowered; a capital letter
// here would keep a phrase from matching.
constexpr std::string_view r1_t0[] = {"avis d'imposition", "déclaration de revenus", "avis de cotisation"};
constexpr std::string_view r1_t1[] = {"relevé de carte", "relevé de carte de crédit"};
constexpr std::string_view r1_t2[] = {"relevé de compte", "relevé bancaire", "relevé de compte bancaire"};
constexpr std::string_view r1_t3[] = {"facture", "facture n°", "numéro de facture"};
constexpr std::string_view r1_t4[] = {"reçu", "ticket de caisse", "reçu de paiement"};
constexpr std::string_view r1_t5[] = {"confirmation de paiement", "paiement reçu"};
constexpr std::string_view r1_t6[] = {"confirmation de commande", "numéro de commande"};
constexpr std::string_view r1_t7[] = {"note de frais"};
constexpr std::string_view r1_t8[] = {"contrat", "accord", "convention"};
constexpr std::string_view r1_t9[] = {"bulletin de paie", "bulletin de salaire", "fiche de paie", "talon de paie"};
constexpr std::string_view r1_t10[] = {"devis"};
// The first column is the title in its display spelling, with capitals; the last column holds the
// lower-case phrases that are searched for. The functions below read only the phrases, so a new
// wording has to go into the phrase array and not just into the title.
const TitleEntry r1_titles[] = {{"Avis d'imposition", TitleKind::Tax, r1_t0}, {"Relevé de carte", TitleKind::CardStatement, r1_t1}, {"Relevé de compte", TitleKind::BankStatement, r1_t2}, {"Facture", TitleKind::Invoice, r1_t3}, {"Reçu", TitleKind::Receipt, r1_t4}, {"Confirmation de paiement", TitleKind::PaymentConfirmation, r1_t5}, {"Confirmation de commande", TitleKind::OrderConfirmation, r1_t6}, {"Note de frais", TitleKind::ExpenseReport, r1_t7}, {"Contrat", TitleKind::Agreement, r1_t8}, {"Bulletin de paie", TitleKind::PayStub, r1_t9}, {"Devis", TitleKind::Quote, r1_t10}};
const DateLabel r1_dates[] = {{"date de facture", DateLabelKind::IssueDate}, {"date de facturation", DateLabelKind::IssueDate}, {"date d'émission", DateLabelKind::IssueDate}, {"émis le", DateLabelKind::IssueDate}, {"date d'échéance", DateLabelKind::DueDate}, {"échéance", DateLabelKind::DueDate}, {"à payer avant", DateLabelKind::DueDate}, {"payable avant", DateLabelKind::DueDate}, {"période du", DateLabelKind::Period}, {"période de facturation", DateLabelKind::Period}, {"période", DateLabelKind::Period}, {"date du relevé", DateLabelKind::StatementDate}, {"date de paie", DateLabelKind::PayDate}, {"date du devis", DateLabelKind::IssueDate}, {"valable jusqu'au", DateLabelKind::DueDate}, {"date de livraison", DateLabelKind::OtherThing}, {"date de prestation", DateLabelKind::OtherThing}};
// Accented and plain spellings are both listed, as in "février" and "fevrier" or "août" and
// "aout", and lead to the same number. most_phrases() tests each entry by itself, so a spelling
// counts for French only if it is listed.
const MonthName r1_months[] = {{"janvier", 1}, {"février", 2}, {"fevrier", 2}, {"mars", 3}, {"avril", 4}, {"mai", 5}, {"juin", 6}, {"juillet", 7}, {"août", 8}, {"aout", 8}, {"septembre", 9}, {"octobre", 10}, {"novembre", 11}, {"décembre", 12}, {"decembre", 12}, {"janv", 1}, {"févr", 2}, {"fevr", 2}, {"fév", 2}, {"fev", 2}, {"avr", 4}, {"juil", 7}, {"sept", 9}, {"oct", 10}, {"nov", 11}, {"déc", 12}};
constexpr std::string_view r1_total_labels[] = {"montant total", "total ttc", "total à payer", "montant dû", "net à payer", "solde dû", "montant à payer", "prix de vente", "prix d'achat"};
constexpr std::string_view r1_total_words[] = {"total"};
constexpr std::string_view r1_recipient_labels[] = {"facturé à", "facturer à", "client", "destinataire", "adresse de facturation", "acheteur", "locataire", "nom de l'abonné", "abonné", "adresse de l'installation", "à l'attention de"};
constexpr std::string_view r1_issuer_labels[] = {"émetteur", "fournisseur", "vendeur", "société"};
constexpr std::string_view r1_common_words[] = {"facture", "reçu", "relevé", "contrat", "date", "total", "montant", "client", "page", "compte", "devis", "paie"};
const PartyLabel r1_parties[] = {{"acheteur(s)", PartyRole::Buyer}, {"acheteurs", PartyRole::Buyer}, {"acheteur", PartyRole::Buyer}, {"acquéreur", PartyRole::Buyer}, {"vendeur(s)", PartyRole::Seller}, {"vendeurs", PartyRole::Seller}, {"vendeur", PartyRole::Seller}, {"bailleur", PartyRole::Seller}, {"locataire", PartyRole::Client}, {"client", PartyRole::Client}};

constexpr std::string_view r2_t0[] = {"declaración de la renta", "declaración de impuestos"};
constexpr std::string_view r2_t1[] = {"estado de cuenta de tarjeta", "extracto de tarjeta"};
constexpr std::string_view r2_t2[] = {"extracto bancario", "estado de cuenta", "extracto de cuenta"};
constexpr std::string_view r2_t3[] = {"factura", "número de factura"};
constexpr std::string_view r2_t4[] = {"recibo", "ticket de compra", "comprobante de compra"};
constexpr std::string_view r2_t5[] = {"confirmación de pago", "pago recibido"};
constexpr std::string_view r2_t6[] = {"confirmación del pedido", "confirmación de pedido", "número de pedido"};
constexpr std::string_view r2_t7[] = {"informe de gastos", "nota de gastos"};
constexpr std::string_view r2_t8[] = {"contrato", "acuerdo"};
// Phrases may contain a phrase of another kind: "recibo de nómina" is a pay stub but begins with
// "recibo", which r2_t4 lists as a receipt. Code that picks a kind from these phrases has to take
// that overlap into account.
constexpr std::string_view r2_t9[] = {"nómina", "recibo de nómina", "recibo de sueldo", "recibo de salario"};
constexpr std::string_view r2_t10[] = {"presupuesto", "cotización"};
const TitleEntry r2_titles[] = {{"Declaración de impuestos", TitleKind::Tax, r2_t0}, {"Estado de cuenta de tarjeta", TitleKind::CardStatement, r2_t1}, {"Extracto bancario", TitleKind::BankStatement, r2_t2}, {"Factura", TitleKind::Invoice, r2_t3}, {"Recibo", TitleKind::Receipt, r2_t4}, {"Confirmación de pago", TitleKind::PaymentConfirmation, r2_t5}, {"Confirmación de pedido", TitleKind::OrderConfirmation, r2_t6}, {"Informe de gastos", TitleKind::ExpenseReport, r2_t7}, {"Contrato", TitleKind::Agreement, r2_t8}, {"Nómina", TitleKind::PayStub, r2_t9}, {"Presupuesto", TitleKind::Quote, r2_t10}};
// The order inside a row does not put the specific label before the general one: "fecha" stands
// ahead of "fecha de entrega" here. date_labels() reorders them by length, 16 characters before 5,
// so the delivery date, marked OtherThing, is met before the Generic word it starts with.
const DateLabel r2_dates[] = {{"fecha de factura", DateLabelKind::IssueDate}, {"fecha de emisión", DateLabelKind::IssueDate}, {"fecha de expedición", DateLabelKind::IssueDate}, {"fecha de vencimiento", DateLabelKind::DueDate}, {"vencimiento", DateLabelKind::DueDate}, {"pagar antes de", DateLabelKind::DueDate}, {"periodo de facturación", DateLabelKind::Period}, {"período", DateLabelKind::Period}, {"periodo", DateLabelKind::Period}, {"fecha de corte", DateLabelKind::StatementDate}, {"fecha del presupuesto", DateLabelKind::IssueDate}, {"fecha de cotización", DateLabelKind::IssueDate}, {"válido hasta", DateLabelKind::DueDate}, {"fecha", DateLabelKind::Generic}, {"fecha de entrega", DateLabelKind::OtherThing}, {"fecha del servicio", DateLabelKind::OtherThing}};
// September has five spellings here, "septiembre", "setiembre", "sept", "sep" and "set", which all
// give 9.
const MonthName r2_months[] = {{"enero", 1}, {"febrero", 2}, {"marzo", 3}, {"abril", 4}, {"mayo", 5}, {"junio", 6}, {"julio", 7}, {"agosto", 8}, {"septiembre", 9}, {"setiembre", 9}, {"octubre", 10}, {"noviembre", 11}, {"diciembre", 12}, {"ene", 1}, {"feb", 2}, {"mar", 3}, {"abr", 4}, {"may", 5}, {"jun", 6}, {"jul", 7}, {"ago", 8}, {"sept", 9}, {"sep", 9}, {"set", 9}, {"oct", 10}, {"nov", 11}, {"dic", 12}};
constexpr std::string_view r2_total_labels[] = {"total a pagar", "importe total", "total factura", "importe adeudado", "monto total", "precio de venta"};
constexpr std::string_view r2_total_words[] = {"total"};
constexpr std::string_view r2_recipient_labels[] = {"facturar a", "cliente", "destinatario", "comprador", "arrendatario"};
constexpr std::string_view r2_issuer_labels[] = {"emisor", "proveedor", "vendedor", "empresa"};
constexpr std::string_view r2_common_words[] = {"factura", "recibo", "extracto", "contrato", "fecha", "total", "importe", "cliente", "página", "cuenta", "nómina", "presupuesto"};
const PartyLabel r2_parties[] = {{"comprador(es)", PartyRole::Buyer}, {"compradores", PartyRole::Buyer}, {"comprador", PartyRole::Buyer}, {"vendedor(es)", PartyRole::Seller}, {"vendedores", PartyRole::Seller}, {"vendedor", PartyRole::Seller}, {"arrendador", PartyRole::Seller}, {"arrendatario", PartyRole::Client}, {"cliente", PartyRole::Client}};

constexpr std::string_view r3_t0[] = {"steuerbescheid", "steuererklärung", "einkommensteuer"};
constexpr std::string_view r3_t1[] = {"kreditkartenabrechnung"};
constexpr std::string_view r3_t2[] = {"kontoauszug", "kontoübersicht"};
constexpr std::string_view r3_t3[] = {"rechnung", "rechnungsnummer"};
constexpr std::string_view r3_t4[] = {"quittung", "kassenbon", "kassenbeleg"};
constexpr std::string_view r3_t5[] = {"zahlungsbestätigung", "zahlung erhalten"};
constexpr std::string_view r3_t6[] = {"bestellbestätigung", "auftragsbestätigung", "bestellnummer"};
constexpr std::string_view r3_t7[] = {"spesenabrechnung", "reisekostenabrechnung"};
constexpr std::string_view r3_t8[] = {"vertrag", "vereinbarung"};
constexpr std::string_view r3_t9[] = {"gehaltsabrechnung", "lohnabrechnung", "entgeltabrechnung", "verdienstabrechnung"};
constexpr std::string_view r3_t10[] = {"angebot", "kostenvoranschlag"};
const TitleEntry r3_titles[] = {{"Steuerbescheid", TitleKind::Tax, r3_t0}, {"Kreditkartenabrechnung", TitleKind::CardStatement, r3_t1}, {"Kontoauszug", TitleKind::BankStatement, r3_t2}, {"Rechnung", TitleKind::Invoice, r3_t3}, {"Quittung", TitleKind::Receipt, r3_t4}, {"Zahlungsbestätigung", TitleKind::PaymentConfirmation, r3_t5}, {"Bestellbestätigung", TitleKind::OrderConfirmation, r3_t6}, {"Spesenabrechnung", TitleKind::ExpenseReport, r3_t7}, {"Vertrag", TitleKind::Agreement, r3_t8}, {"Gehaltsabrechnung", TitleKind::PayStub, r3_t9}, {"Angebot", TitleKind::Quote, r3_t10}};
const DateLabel r3_dates[] = {{"rechnungsdatum", DateLabelKind::IssueDate}, {"ausstellungsdatum", DateLabelKind::IssueDate}, {"belegdatum", DateLabelKind::IssueDate}, {"fälligkeitsdatum", DateLabelKind::DueDate}, {"fällig am", DateLabelKind::DueDate}, {"zahlbar bis", DateLabelKind::DueDate}, {"fällig", DateLabelKind::DueDate}, {"abrechnungszeitraum", DateLabelKind::Period}, {"zeitraum", DateLabelKind::Period}, {"auszahlungsdatum", DateLabelKind::PayDate}, {"angebotsdatum", DateLabelKind::IssueDate}, {"gültig bis", DateLabelKind::DueDate}, {"datum", DateLabelKind::Generic}, {"leistungsdatum", DateLabelKind::OtherThing}, {"lieferdatum", DateLabelKind::OtherThing}, {"leistungszeitraum", DateLabelKind::OtherThing}};
const MonthName r3_months[] = {{"januar", 1}, {"jänner", 1}, {"februar", 2}, {"märz", 3}, {"april", 4}, {"mai", 5}, {"juni", 6}, {"juli", 7}, {"august", 8}, {"september", 9}, {"oktober", 10}, {"november", 11}, {"dezember", 12}, {"jan", 1}, {"jän", 1}, {"feb", 2}, {"mär", 3}, {"mrz", 3}, {"apr", 4}, {"jun", 6}, {"jul", 7}, {"aug", 8}, {"sept", 9}, {"sep", 9}, {"okt", 10}, {"nov", 11}, {"dez", 12}};
constexpr std::string_view r3_total_labels[] = {"gesamtbetrag", "rechnungsbetrag", "zu zahlen", "zahlbetrag", "endbetrag", "gesamtsumme", "kaufpreis"};
constexpr std::string_view r3_total_words[] = {"summe", "gesamt"};
constexpr std::string_view r3_recipient_labels[] = {"rechnungsempfänger", "rechnungsadresse", "kunde", "käufer", "mieter"};
constexpr std::string_view r3_issuer_labels[] = {"lieferant", "verkäufer", "rechnungssteller", "firma"};
constexpr std::string_view r3_common_words[] = {"rechnung", "quittung", "kontoauszug", "vertrag", "datum", "summe", "betrag", "kunde", "seite", "konto", "angebot", "abrechnung"};
// Two labels sit inside a word of another role: "käufer" (Buyer) in "verkäufer" (Seller), and
// "mieter" (Client) in "vermieter" (Seller). In the merged list the 9-character words come before
// the 6-character ones, so a front-to-back search meets the seller's label first. Sorting this
// list any other way would put that at risk.
const PartyLabel r3_parties[] = {{"käufer", PartyRole::Buyer}, {"erwerber", PartyRole::Buyer}, {"verkäufer", PartyRole::Seller}, {"vermieter", PartyRole::Seller}, {"mieter", PartyRole::Client}, {"kunde", PartyRole::Client}};

constexpr std::string_view r4_t0[] = {"declaração de imposto", "imposto de renda", "declaração de irs"};
constexpr std::string_view r4_t1[] = {"fatura do cartão", "extrato do cartão"};
constexpr std::string_view r4_t2[] = {"extrato bancário", "extrato de conta"};
// "factura" is also a Spanish invoice phrase, so it gives a point to both rows in most_phrases().
// The other phrases on the page have to decide: with "fecha de vencimiento" beside it, the es row
// also scores on that label and on the "fecha" and "vencimiento" inside it, while the pt row stays
// at one.
constexpr std::string_view r4_t3[] = {"fatura", "nota fiscal", "factura"};
constexpr std::string_view r4_t4[] = {"recibo", "cupom fiscal"};
constexpr std::string_view r4_t5[] = {"comprovante de pagamento", "confirmação de pagamento"};
constexpr std::string_view r4_t6[] = {"confirmação do pedido", "número do pedido"};
constexpr std::string_view r4_t7[] = {"relatório de despesas"};
constexpr std::string_view r4_t8[] = {"contrato"};
// One title can raise several points, because its parts are phrases too. "recibo de vencimento"
// counts here, "recibo" counts in r4_t4 and "vencimento" in r4_dates, which makes 3 for the pt row
// against 1 for the es row, which knows only "recibo".
constexpr std::string_view r4_t9[] = {"recibo de vencimento", "holerite", "contracheque", "recibo de salário"};
constexpr std::string_view r4_t10[] = {"orçamento", "cotação"};
const TitleEntry r4_titles[] = {{"Declaração de imposto", TitleKind::Tax, r4_t0}, {"Fatura do cartão", TitleKind::CardStatement, r4_t1}, {"Extrato bancário", TitleKind::BankStatement, r4_t2}, {"Fatura", TitleKind::Invoice, r4_t3}, {"Recibo", TitleKind::Receipt, r4_t4}, {"Comprovante de pagamento", TitleKind::PaymentConfirmation, r4_t5}, {"Confirmação do pedido", TitleKind::OrderConfirmation, r4_t6}, {"Relatório de despesas", TitleKind::ExpenseReport, r4_t7}, {"Contrato", TitleKind::Agreement, r4_t8}, {"Recibo de vencimento", TitleKind::PayStub, r4_t9}, {"Orçamento", TitleKind::Quote, r4_t10}};
const DateLabel r4_dates[] = {{"data de emissão", DateLabelKind::IssueDate}, {"data da fatura", DateLabelKind::IssueDate}, {"data de vencimento", DateLabelKind::DueDate}, {"vencimento", DateLabelKind::DueDate}, {"período", DateLabelKind::Period}, {"data do orçamento", DateLabelKind::IssueDate}, {"válido até", DateLabelKind::DueDate}, {"data", DateLabelKind::Generic}, {"data de entrega", DateLabelKind::OtherThing}, {"data da prestação", DateLabelKind::OtherThing}};
const MonthName r4_months[] = {{"janeiro", 1}, {"fevereiro", 2}, {"março", 3}, {"marco", 3}, {"abril", 4}, {"maio", 5}, {"junho", 6}, {"julho", 7}, {"agosto", 8}, {"setembro", 9}, {"outubro", 10}, {"novembro", 11}, {"dezembro", 12}, {"jan", 1}, {"fev", 2}, {"mar", 3}, {"abr", 4}, {"mai", 5}, {"jun", 6}, {"jul", 7}, {"ago", 8}, {"set", 9}, {"out", 10}, {"nov", 11}, {"dez", 12}};
constexpr std::string_view r4_total_labels[] = {"valor total", "total a pagar", "valor a pagar", "valor da fatura"};
constexpr std::string_view r4_total_words[] = {"total"};
constexpr std::string_view r4_recipient_labels[] = {"cliente", "destinatário", "comprador", "locatário"};
constexpr std::string_view r4_issuer_labels[] = {"emitente", "fornecedor", "vendedor"};
constexpr std::string_view r4_common_words[] = {"fatura", "recibo", "extrato", "contrato", "data", "total", "valor", "cliente", "página", "conta", "orçamento", "holerite"};
const PartyLabel r4_parties[] = {{"comprador", PartyRole::Buyer}, {"vendedor", PartyRole::Seller}, {"locador", PartyRole::Seller}, {"locatário", PartyRole::Client}, {"cliente", PartyRole::Client}};

constexpr std::string_view r5_t0[] = {"dichiarazione dei redditi", "modello 730"};
// This phrase contains "estratto conto", the first bank statement phrase in r5_t2, so a card
// statement's title also holds a bank statement phrase.
constexpr std::string_view r5_t1[] = {"estratto conto carta"};
constexpr std::string_view r5_t2[] = {"estratto conto", "estratto conto bancario"};
constexpr std::string_view r5_t3[] = {"fattura", "numero fattura"};
constexpr std::string_view r5_t4[] = {"ricevuta", "scontrino"};
constexpr std::string_view r5_t5[] = {"conferma di pagamento", "pagamento ricevuto"};
constexpr std::string_view r5_t6[] = {"conferma d'ordine", "conferma ordine", "numero ordine"};
constexpr std::string_view r5_t7[] = {"nota spese"};
constexpr std::string_view r5_t8[] = {"contratto", "accordo"};
constexpr std::string_view r5_t9[] = {"busta paga", "cedolino", "prospetto paga"};
constexpr std::string_view r5_t10[] = {"preventivo"};
const TitleEntry r5_titles[] = {{"Dichiarazione dei redditi", TitleKind::Tax, r5_t0}, {"Estratto conto carta", TitleKind::CardStatement, r5_t1}, {"Estratto conto", TitleKind::BankStatement, r5_t2}, {"Fattura", TitleKind::Invoice, r5_t3}, {"Ricevuta", TitleKind::Receipt, r5_t4}, {"Conferma di pagamento", TitleKind::PaymentConfirmation, r5_t5}, {"Conferma d'ordine", TitleKind::OrderConfirmation, r5_t6}, {"Nota spese", TitleKind::ExpenseReport, r5_t7}, {"Contratto", TitleKind::Agreement, r5_t8}, {"Busta paga", TitleKind::PayStub, r5_t9}, {"Preventivo", TitleKind::Quote, r5_t10}};
const DateLabel r5_dates[] = {{"data fattura", DateLabelKind::IssueDate}, {"data di emissione", DateLabelKind::IssueDate}, {"data di scadenza", DateLabelKind::DueDate}, {"scadenza", DateLabelKind::DueDate}, {"periodo", DateLabelKind::Period}, {"data preventivo", DateLabelKind::IssueDate}, {"valido fino al", DateLabelKind::DueDate}, {"data", DateLabelKind::Generic}, {"data di consegna", DateLabelKind::OtherThing}, {"data della prestazione", DateLabelKind::OtherThing}};
const MonthName r5_months[] = {{"gennaio", 1}, {"febbraio", 2}, {"marzo", 3}, {"aprile", 4}, {"maggio", 5}, {"giugno", 6}, {"luglio", 7}, {"agosto", 8}, {"settembre", 9}, {"ottobre", 10}, {"novembre", 11}, {"dicembre", 12}, {"gen", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4}, {"mag", 5}, {"giu", 6}, {"lug", 7}, {"ago", 8}, {"sett", 9}, {"set", 9}, {"ott", 10}, {"nov", 11}, {"dic", 12}};
constexpr std::string_view r5_total_labels[] = {"totale da pagare", "importo totale", "totale fattura", "totale documento"};
constexpr std::string_view r5_total_words[] = {"totale"};
constexpr std::string_view r5_recipient_labels[] = {"cliente", "destinatario", "intestatario", "acquirente"};
constexpr std::string_view r5_issuer_labels[] = {"fornitore", "venditore", "emittente"};
constexpr std::string_view r5_common_words[] = {"fattura", "ricevuta", "estratto", "contratto", "data", "totale", "importo", "cliente", "pagina", "conto", "preventivo", "cedolino"};
const PartyLabel r5_parties[] = {{"acquirente", PartyRole::Buyer}, {"compratore", PartyRole::Buyer}, {"venditore", PartyRole::Seller}, {"locatore", PartyRole::Seller}, {"conduttore", PartyRole::Client}, {"cliente", PartyRole::Client}};

constexpr std::string_view r6_t0[] = {"纳税申报", "个人所得税"};
constexpr std::string_view r6_t1[] = {"信用卡对账单", "信用卡账单"};
constexpr std::string_view r6_t2[] = {"银行对账单", "对账单", "账户明细", "交易明细"};
// The general word "发票" is also the end of the two longer phrases. Chinese is written without
// spaces, so such nesting is common in the zh-Hans and zh-Hant rows, for example "对账单" inside
// "银行对账单".
constexpr std::string_view r6_t3[] = {"增值税发票", "电子发票", "发票"};
constexpr std::string_view r6_t4[] = {"收据", "购物小票", "小票"};
constexpr std::string_view r6_t5[] = {"付款确认", "支付成功", "付款成功"};
constexpr std::string_view r6_t6[] = {"订单确认", "订单号"};
constexpr std::string_view r6_t7[] = {"报销单", "费用报销"};
constexpr std::string_view r6_t8[] = {"合同", "协议"};
constexpr std::string_view r6_t9[] = {"工资单", "工资条", "薪资单"};
constexpr std::string_view r6_t10[] = {"报价单", "估价单"};
const TitleEntry r6_titles[] = {{"纳税申报", TitleKind::Tax, r6_t0}, {"信用卡对账单", TitleKind::CardStatement, r6_t1}, {"银行对账单", TitleKind::BankStatement, r6_t2}, {"发票", TitleKind::Invoice, r6_t3}, {"收据", TitleKind::Receipt, r6_t4}, {"付款确认", TitleKind::PaymentConfirmation, r6_t5}, {"订单确认", TitleKind::OrderConfirmation, r6_t6}, {"报销单", TitleKind::ExpenseReport, r6_t7}, {"合同", TitleKind::Agreement, r6_t8}, {"工资单", TitleKind::PayStub, r6_t9}, {"报价单", TitleKind::Quote, r6_t10}};
const DateLabel r6_dates[] = {{"开票日期", DateLabelKind::IssueDate}, {"发票日期", DateLabelKind::IssueDate}, {"交易日期", DateLabelKind::IssueDate}, {"签订日期", DateLabelKind::IssueDate}, {"到期日", DateLabelKind::DueDate}, {"付款期限", DateLabelKind::DueDate}, {"截止日期", DateLabelKind::DueDate}, {"最后还款日", DateLabelKind::DueDate}, {"发放日期", DateLabelKind::PayDate}, {"发薪日", DateLabelKind::PayDate}, {"报价日期", DateLabelKind::IssueDate}, {"有效期至", DateLabelKind::DueDate}, {"账单周期", DateLabelKind::Period}, {"账单期间", DateLabelKind::Period}, {"对账期间", DateLabelKind::Period}, {"账单日", DateLabelKind::StatementDate}, {"日期", DateLabelKind::Generic}, {"交货日期", DateLabelKind::OtherThing}};
constexpr std::string_view r6_total_labels[] = {"应付金额", "价税合计", "合计金额", "实付金额", "金额合计", "应付总额", "总金额"};
constexpr std::string_view r6_total_words[] = {"总计", "合计"};
constexpr std::string_view r6_recipient_labels[] = {"购买方", "购方", "客户", "收货人", "买方", "承租方"};
constexpr std::string_view r6_issuer_labels[] = {"销售方", "销方", "卖方", "开票方"};
constexpr std::string_view r6_common_words[] = {"发票", "收据", "对账单", "合同", "日期", "合计", "金额", "客户", "页", "工资", "报价"};
const PartyLabel r6_parties[] = {{"买方", PartyRole::Buyer}, {"购买方", PartyRole::Buyer}, {"卖方", PartyRole::Seller}, {"出租方", PartyRole::Seller}, {"承租方", PartyRole::Client}, {"客户", PartyRole::Client}};

constexpr std::string_view r7_t0[] = {"納稅申報", "綜合所得稅"};
constexpr std::string_view r7_t1[] = {"信用卡對帳單", "信用卡帳單"};
constexpr std::string_view r7_t2[] = {"銀行對帳單", "對帳單", "帳戶明細", "交易明細"};
constexpr std::string_view r7_t3[] = {"統一發票", "電子發票", "發票"};
constexpr std::string_view r7_t4[] = {"收據"};
constexpr std::string_view r7_t5[] = {"付款確認", "付款成功"};
constexpr std::string_view r7_t6[] = {"訂單確認", "訂單編號"};
constexpr std::string_view r7_t7[] = {"報銷單", "費用報銷"};
constexpr std::string_view r7_t8[] = {"合約", "合同", "協議"};
constexpr std::string_view r7_t9[] = {"薪資單", "薪資明細", "薪資條", "工資單"};
constexpr std::string_view r7_t10[] = {"報價單", "估價單"};
const TitleEntry r7_titles[] = {{"納稅申報", TitleKind::Tax, r7_t0}, {"信用卡對帳單", TitleKind::CardStatement, r7_t1}, {"銀行對帳單", TitleKind::BankStatement, r7_t2}, {"發票", TitleKind::Invoice, r7_t3}, {"收據", TitleKind::Receipt, r7_t4}, {"付款確認", TitleKind::PaymentConfirmation, r7_t5}, {"訂單確認", TitleKind::OrderConfirmation, r7_t6}, {"報銷單", TitleKind::ExpenseReport, r7_t7}, {"合約", TitleKind::Agreement, r7_t8}, {"薪資單", TitleKind::PayStub, r7_t9}, {"報價單", TitleKind::Quote, r7_t10}};
// Several labels are written the same in both Chinese scripts: "交易日期", "到期日", "付款期限" and "截止日期"
// are in r6_dates too. Each gives a point to both rows, so only the differing characters elsewhere
// separate the scripts. The plain "日期" is not repeated here, but date_labels() has it for every
// text because the zh-Hans row supplies it.
const DateLabel r7_dates[] = {{"開票日期", DateLabelKind::IssueDate}, {"發票日期", DateLabelKind::IssueDate}, {"交易日期", DateLabelKind::IssueDate}, {"簽約日期", DateLabelKind::IssueDate}, {"到期日", DateLabelKind::DueDate}, {"繳款期限", DateLabelKind::DueDate}, {"付款期限", DateLabelKind::DueDate}, {"截止日期", DateLabelKind::DueDate}, {"發放日期", DateLabelKind::PayDate}, {"發薪日", DateLabelKind::PayDate}, {"報價日期", DateLabelKind::IssueDate}, {"有效期限", DateLabelKind::DueDate}, {"帳單期間", DateLabelKind::Period}, {"對帳期間", DateLabelKind::Period}, {"帳單日", DateLabelKind::StatementDate}, {"結帳日", DateLabelKind::StatementDate}, {"交貨日期", DateLabelKind::OtherThing}};
// "合計金額" is also a Japanese total label, so it scores for this row and for the ja row.
constexpr std::string_view r7_total_labels[] = {"應付金額", "應繳金額", "價稅合計", "合計金額", "總金額", "實付金額"};
constexpr std::string_view r7_total_words[] = {"總計", "合計"};
constexpr std::string_view r7_recipient_labels[] = {"買方", "客戶", "買受人", "承租方"};
constexpr std::string_view r7_issuer_labels[] = {"賣方", "銷售方", "開票方"};
constexpr std::string_view r7_common_words[] = {"發票", "收據", "對帳單", "合約", "日期", "合計", "金額", "客戶", "薪資", "報價"};
const PartyLabel r7_parties[] = {{"買方", PartyRole::Buyer}, {"賣方", PartyRole::Seller}, {"出租人", PartyRole::Seller}, {"承租人", PartyRole::Client}, {"客戶", PartyRole::Client}};

constexpr std::string_view r8_t0[] = {"確定申告", "源泉徴収票"};
constexpr std::string_view r8_t1[] = {"カードご利用明細", "ご利用代金明細", "カード利用明細"};
constexpr std::string_view r8_t2[] = {"入出金明細", "取引明細", "口座明細", "通帳"};
constexpr std::string_view r8_t3[] = {"請求書", "インボイス", "御請求書"};
constexpr std::string_view r8_t4[] = {"領収書", "領収証", "レシート"};
constexpr std::string_view r8_t5[] = {"お支払い完了", "支払確認", "お支払い確認"};
constexpr std::string_view r8_t6[] = {"ご注文確認", "注文確認", "ご注文番号"};
constexpr std::string_view r8_t7[] = {"経費精算書", "経費精算"};
constexpr std::string_view r8_t8[] = {"契約書", "覚書"};
constexpr std::string_view r8_t9[] = {"給与明細書", "給与明細", "給料明細", "賞与明細"};
constexpr std::string_view r8_t10[] = {"見積書", "御見積書", "お見積書"};
const TitleEntry r8_titles[] = {{"確定申告", TitleKind::Tax, r8_t0}, {"カード利用明細", TitleKind::CardStatement, r8_t1}, {"取引明細", TitleKind::BankStatement, r8_t2}, {"請求書", TitleKind::Invoice, r8_t3}, {"領収書", TitleKind::Receipt, r8_t4}, {"支払確認", TitleKind::PaymentConfirmation, r8_t5}, {"注文確認", TitleKind::OrderConfirmation, r8_t6}, {"経費精算書", TitleKind::ExpenseReport, r8_t7}, {"契約書", TitleKind::Agreement, r8_t8}, {"給与明細書", TitleKind::PayStub, r8_t9}, {"見積書", TitleKind::Quote, r8_t10}};
// Spellings with and without the kana are listed one by one: "お支払期限", "お支払い期限" and "支払期限" are
// three entries. The last is contained in the first but not in the second, where "い" splits it, so
// dropping either longer form would lose matches.
const DateLabel r8_dates[] = {{"発行年月日", DateLabelKind::IssueDate}, {"請求日", DateLabelKind::IssueDate}, {"発行日", DateLabelKind::IssueDate}, {"取引日", DateLabelKind::IssueDate}, {"契約日", DateLabelKind::IssueDate}, {"お支払期限", DateLabelKind::DueDate}, {"お支払い期限", DateLabelKind::DueDate}, {"支払期限", DateLabelKind::DueDate}, {"お支払い期日", DateLabelKind::DueDate}, {"振込期限", DateLabelKind::DueDate}, {"支給日", DateLabelKind::PayDate}, {"見積日", DateLabelKind::IssueDate}, {"有効期限", DateLabelKind::DueDate}, {"ご利用期間", DateLabelKind::Period}, {"対象期間", DateLabelKind::Period}, {"請求期間", DateLabelKind::Period}, {"締日", DateLabelKind::StatementDate}, {"締め日", DateLabelKind::StatementDate}, {"日付", DateLabelKind::Generic}, {"納品日", DateLabelKind::OtherThing}};
constexpr std::string_view r8_total_labels[] = {"ご請求金額", "請求金額", "合計金額", "お支払金額", "お支払い金額", "税込合計", "総額"};
constexpr std::string_view r8_total_words[] = {"合計"};
constexpr std::string_view r8_recipient_labels[] = {"御中", "様", "お客様", "請求先", "買主", "借主"};
constexpr std::string_view r8_issuer_labels[] = {"発行者", "請求元", "販売元"};
constexpr std::string_view r8_common_words[] = {"請求書", "領収書", "明細", "契約書", "日付", "合計", "金額", "様", "御中", "給与", "見積"};
const PartyLabel r8_parties[] = {{"買主", PartyRole::Buyer}, {"売主", PartyRole::Seller}, {"貸主", PartyRole::Seller}, {"借主", PartyRole::Client}, {"お客様", PartyRole::Client}};

constexpr std::string_view r9_t0[] = {"원천징수영수증", "종합소득세", "연말정산"};
constexpr std::string_view r9_t1[] = {"카드 이용대금 명세서", "카드명세서", "카드 이용내역"};
constexpr std::string_view r9_t2[] = {"거래내역서", "입출금 내역", "통장 거래내역", "계좌 거래내역"};
constexpr std::string_view r9_t3[] = {"세금계산서", "청구서", "인보이스"};
constexpr std::string_view r9_t4[] = {"영수증"};
constexpr std::string_view r9_t5[] = {"결제 확인", "결제완료", "결제 완료"};
constexpr std::string_view r9_t6[] = {"주문 확인", "주문번호"};
constexpr std::string_view r9_t7[] = {"경비 정산서", "경비정산"};
constexpr std::string_view r9_t8[] = {"계약서", "약정서"};
constexpr std::string_view r9_t9[] = {"급여명세서", "급여 명세서", "임금명세서"};
constexpr std::string_view r9_t10[] = {"견적서"};
const TitleEntry r9_titles[] = {{"원천징수영수증", TitleKind::Tax, r9_t0}, {"카드명세서", TitleKind::CardStatement, r9_t1}, {"거래내역서", TitleKind::BankStatement, r9_t2}, {"청구서", TitleKind::Invoice, r9_t3}, {"영수증", TitleKind::Receipt, r9_t4}, {"결제 확인", TitleKind::PaymentConfirmation, r9_t5}, {"주문 확인", TitleKind::OrderConfirmation, r9_t6}, {"경비 정산서", TitleKind::ExpenseReport, r9_t7}, {"계약서", TitleKind::Agreement, r9_t8}, {"급여명세서", TitleKind::PayStub, r9_t9}, {"견적서", TitleKind::Quote, r9_t10}};
const DateLabel r9_dates[] = {{"작성일자", DateLabelKind::IssueDate}, {"발행일", DateLabelKind::IssueDate}, {"청구일", DateLabelKind::IssueDate}, {"발급일", DateLabelKind::IssueDate}, {"거래일", DateLabelKind::IssueDate}, {"계약일", DateLabelKind::IssueDate}, {"납부기한", DateLabelKind::DueDate}, {"납기일", DateLabelKind::DueDate}, {"지불기한", DateLabelKind::DueDate}, {"결제예정일", DateLabelKind::DueDate}, {"지급일", DateLabelKind::PayDate}, {"견적일", DateLabelKind::IssueDate}, {"유효기간", DateLabelKind::DueDate}, {"이용기간", DateLabelKind::Period}, {"청구기간", DateLabelKind::Period}, {"일자", DateLabelKind::Generic}, {"날짜", DateLabelKind::Generic}, {"납품일", DateLabelKind::OtherThing}};
constexpr std::string_view r9_total_labels[] = {"청구금액", "합계금액", "총액", "결제금액", "총 결제금액", "납부금액"};
constexpr std::string_view r9_total_words[] = {"합계"};
constexpr std::string_view r9_recipient_labels[] = {"공급받는자", "귀하", "고객명", "매수인", "임차인"};
constexpr std::string_view r9_issuer_labels[] = {"공급자", "판매자", "발행자"};
constexpr std::string_view r9_common_words[] = {"청구서", "영수증", "명세서", "계약서", "일자", "합계", "금액", "귀하", "급여", "견적"};
const PartyLabel r9_parties[] = {{"매수인", PartyRole::Buyer}, {"매도인", PartyRole::Seller}, {"임대인", PartyRole::Seller}, {"임차인", PartyRole::Client}, {"고객명", PartyRole::Client}};

// The columns are filled by position, and neighbouring ones such as total labels, total words,
// recipient and issuer labels have the same type, so swapping two of them would still compile. The
// order of the rows matters as well: among phrases of equal length the merged lists keep it, and
// most_phrases() gives a tie to the earlier row. Empty braces mean that the row has nothing for
// that column, as with months in the last four rows; loops over it simply do not run.
const LanguageProfile kRows[] = {
    {"en", {}, r0_dates, r0_months, r0_total_labels, r0_total_words, r0_recipient_labels, r0_issuer_labels, r0_parties, r0_common_words, false},
    {"fr", r1_titles, r1_dates, r1_months, r1_total_labels, r1_total_words, r1_recipient_labels, r1_issuer_labels, r1_parties, r1_common_words, true},
    {"es", r2_titles, r2_dates, r2_months, r2_total_labels, r2_total_words, r2_recipient_labels, r2_issuer_labels, r2_parties, r2_common_words, true},
    {"de", r3_titles, r3_dates, r3_months, r3_total_labels, r3_total_words, r3_recipient_labels, r3_issuer_labels, r3_parties, r3_common_words, true},
    {"pt", r4_titles, r4_dates, r4_months, r4_total_labels, r4_total_words, r4_recipient_labels, r4_issuer_labels, r4_parties, r4_common_words, true},
    {"it", r5_titles, r5_dates, r5_months, r5_total_labels, r5_total_words, r5_recipient_labels, r5_issuer_labels, r5_parties, r5_common_words, true},
    {"zh-Hans", r6_titles, r6_dates, {}, r6_total_labels, r6_total_words, r6_recipient_labels, r6_issuer_labels, r6_parties, r6_common_words, false},
    {"zh-Hant", r7_titles, r7_dates, {}, r7_total_labels, r7_total_words, r7_recipient_labels, r7_issuer_labels, r7_parties, r7_common_words, false},
    {"ja", r8_titles, r8_dates, {}, r8_total_labels, r8_total_words, r8_recipient_labels, r8_issuer_labels, r8_parties, r8_common_words, false},
    {"ko", r9_titles, r9_dates, {}, r9_total_labels, r9_total_words, r9_recipient_labels, r9_issuer_labels, r9_parties, r9_common_words, false},
};
// clang-format on

template <class T, class Key>
std::vector<T> merged(Key key) {
  // Joins one column of all rows. The key picks the column from a row, and entries are appended in
  // row order and, within a row, in the order written. Nothing is removed: a phrase that three
  // rows share, such as "cliente" among the recipient labels, appears three times in the result.
  // The T objects are copied.
  std::vector<T> out;
  for (const LanguageProfile& row : kRows)
    for (const auto& e : key(row)) out.push_back(e);
  return out;
}

// Orders a list so that a phrase comes before any shorter phrase it contains. A search that takes
// the first match then finds "total amount due" (16 characters) rather than "total amount" (12) or
// "amount due" (10). The phrase argument tells how to get the text out of an entry, which lets the
// same code sort plain strings, dates, months and parties.
template <class T, class Phrase>
void sort_longest_first(std::vector<T>& list, Phrase phrase) {
  // Each length is worked out once and stored beside its entry, so the comparison below does not
  // have to count characters again each time it is called.
  std::vector<std::pair<size_t, T>> keyed;
  keyed.reserve(list.size());
  // Length is counted in characters, not bytes, because the list mixes scripts. "到期日" is 3
  // characters but 9 bytes in UTF-8; by bytes it would be placed ahead of the 6-character "due
  // by".
  for (const T& e : list) keyed.emplace_back(unicode::char_count(phrase(e)), e);
  // The sort has to be stable: phrases of equal length stay in row order, so the result is the
  // same on each build and an earlier row keeps its precedence. Only the length is compared, so T
  // needs no ordering of its own.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // keyed was filled with one element per list entry, so both have the same size and each position
  // is overwritten exactly once.
  for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

// Shared by the columns that hold plain strings. The column is passed as a pointer to member, so
// callers name it without writing a lambda. The views in the result point at the string literals
// of the rows, which live as long as the program, so the vector can be kept or copied freely.
std::vector<std::string_view> merged_words(std::span<const std::string_view> LanguageProfile::*column) {
  auto list = merged<std::string_view>([column](const LanguageProfile& r) { return r.*column; });
  sort_longest_first(list, [](std::string_view s) { return s; });
  return list;
}

}  // namespace

// The span refers to the static rows themselves and not to a copy, so pointers to its elements
// stay valid for the whole run.
std::span<const LanguageProfile> languages() {
  return kRows;
}

// Finds a row by its exact code. Case and script suffix count: "zh-Hans" is found, while "zh",
// "EN" and an empty code give a null pointer, which the caller has to check. The returned row
// belongs to this table and must not be freed.
const LanguageProfile* profile_for_code(std::string_view code) {
  // The loop variable has to be a reference: its address is returned, and the address of a copy
  // would dangle once the function ends.
  for (const LanguageProfile& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

// The labels of all languages in one list, so a date can be found before the language of the text
// is known. Longest first matters most for the Generic entries: "date of delivery" has 16
// characters and "date" has 4, so the delivery label, which is OtherThing, is reached before the
// plain word that would pass it off as the document's own date.
const std::vector<DateLabel>& date_labels() {
  // The lambda is called on the spot, which lets the list be filled and sorted in steps and still
  // be const afterwards. The other lists that need more than one step are built in the same way.
  static const std::vector<DateLabel> list = [] {
    auto l = merged<DateLabel>([](const LanguageProfile& r) { return r.date_labels; });
    sort_longest_first(l, [](const DateLabel& d) { return d.phrase; });
    return l;
  }();
  return list;
}

// Length order keeps a short name from hiding a longer one of another language: "junio" comes
// before "juni" and "jun", and "maio" before "mai". The zh-Hans, zh-Hant, ja and ko rows add
// nothing, because their month column is empty.
const std::vector<MonthName>& month_names() {
  static const std::vector<MonthName> list = [] {
    auto l = merged<MonthName>([](const LanguageProfile& r) { return r.months; });
    sort_longest_first(l, [](const MonthName& m) { return m.name; });
    return l;
  }();
  return list;
}

// Labels that two languages share stay in the list twice, such as "total a pagar" from the es and
// pt rows. A search for the first match is not affected, but the size of the list is not the
// number of distinct labels.
const std::vector<std::string_view>& total_labels() {
  static const std::vector<std::string_view> list = merged_words(&LanguageProfile::total_labels);
  return list;
}

// The result shows how length and row order work together: "gesamt" and "totale" (6 characters)
// come first, then the 5-character words in row order, which is "total" for en, fr and es, "summe"
// for de and "total" again for pt, and at the end the two-character words of the last four rows.
const std::vector<std::string_view>& total_words() {
  static const std::vector<std::string_view> list = merged_words(&LanguageProfile::total_words);
  return list;
}

// The list ends with "様", its only one-character label, so all longer labels, including "お客様",
// which contains it, are tried before it.
const std::vector<std::string_view>& all_recipient_labels() {
  static const std::vector<std::string_view> list = merged_words(&LanguageProfile::recipient_labels);
  return list;
}

// Kept apart from the recipient labels although the two overlap in "seller"; a caller that needs
// one side only has to settle such a word by other means.
const std::vector<std::string_view>& all_issuer_labels() {
  static const std::vector<std::string_view> list = merged_words(&LanguageProfile::issuer_labels);
  return list;
}

// Each entry keeps its role through merging and sorting, so the role can be read from the matched
// entry without knowing which language it came from.
const std::vector<PartyLabel>& all_party_labels() {
  static const std::vector<PartyLabel> list = [] {
    auto l = merged<PartyLabel>([](const LanguageProfile& r) { return r.party_labels; });
    sort_longest_first(l, [](const PartyLabel& p) { return p.phrase; });
    return l;
  }();
  return list;
}

const std::vector<std::string_view>& all_common_words() {
  static const std::vector<std::string_view> list = [] {
    // Only this first part is sorted by length. The title phrases are added behind it unsorted, so
    // the list as a whole must not be searched for the longest match. That is enough for
    // has_common_word(), which needs to know whether some entry occurs and not which one.
    auto l = merged_words(&LanguageProfile::common_words);
    // Title phrases are added because a line such as "bulletin de salaire" is made of document
    // wording even though none of its words is in the common list. Words found in both places,
    // such as "facture", are simply listed twice.
    for (const LanguageProfile& row : kRows)
      for (const TitleEntry& t : row.titles)
        for (std::string_view p : t.phrases) l.push_back(p);
    return l;
  }();
  return list;
}

// Tells whether the text holds any common word or title phrase of any language. The text has to be
// in lower case already, since the entries are and nothing is converted here. An empty text gives
// false: it sets no bits, so each entry fails the byte test.
bool has_common_word(std::string_view lower_text) {
  // The texts tested are short (a name, a line near the top): a phrase with
  // a byte the text lacks cannot occur, which rules out most phrases at once.
  uint64_t present[4] = {0, 0, 0, 0};
  // One bit for each of the 256 byte values, spread over four 64-bit words. The letter "a" is 97,
  // which is bit 33 of present[1]; the UTF-8 byte 0xE5 is 229, which is bit 37 of present[3]. The
  // bytes have to be read as unsigned, because a negative value would index outside the array, and
  // the shifted 1 has to be 64 bits wide to reach the upper bits.
  for (unsigned char c : lower_text) present[c / 64] |= uint64_t{1} << (c % 64);
  for (std::string_view w : all_common_words()) {
    // An empty phrase would pass the byte loop without a single test, so it is ruled out here.
    bool possible = !w.empty();
    for (unsigned char c : w)
      if (!(present[c / 64] & (uint64_t{1} << (c % 64)))) {
        // One missing byte settles it. For the text "north gate" the word "tax" passes on "t" and
        // "a" and is dropped at "x", without a search of the text.
        possible = false;
        break;
      }
    // The byte test can only rule phrases out. The text "axt" has all the bytes of "tax" but not
    // in that order, so the real match still has to be made here.
    if (possible && has_phrase_match(lower_text, w)) return true;
  }
  return false;
}

namespace {

// The result of most_phrases(). A null row means that no language reached two phrases, and tied is
// then false, so a caller has to look at row before tied has a meaning.
struct MostPhrases {
  const LanguageProfile* row = nullptr;  // the earlier row on a tie
  // True if another row reached the same score as the winning one; a tie between lower scores does
  // not count.
  bool tied = false;
};

// The row of which the text holds the most phrases, at least two.
MostPhrases most_phrases(const JoinedLines& joined, bool with_english) {
  // Scores the rows one after another and keeps the best so far. A phrase counts by being present,
  // not by how often it occurs, so a word repeated on each line weighs no more than one that
  // appears once.
  const LanguageProfile* best = nullptr;
  unsigned best_score = 0;
  bool tied = false;
  for (const LanguageProfile& row : kRows) {
    // Skipped, the English row can neither win nor cause a tie. detect_language() wants that,
    // since English is what it falls back to; language_told() lets the row compete.
    if (row.code == "en" && !with_english) continue;
    unsigned score = 0;
    // The score is made from titles, date labels, total labels and months. Recipient, issuer and
    // party labels and the common words are left out. For English the title loop finds nothing, so
    // its score comes from the other three alone.
    for (const TitleEntry& t : row.titles)
      for (std::string_view p : t.phrases) score += joined.has_phrase(p);
    for (const DateLabel& d : row.date_labels) score += joined.has_phrase(d.phrase);
    for (std::string_view p : row.total_labels) score += joined.has_phrase(p);
    for (const MonthName& m : row.months) score += joined.has_phrase(m.name);
    // Only a strictly higher score replaces the best row, so the earlier row wins a tie, and a new
    // best clears the tie mark. Scores of 3, 5, 5 and 4 end with the second row and tied set; 3,
    // 5, 5 and 6 end with the fourth row and tied cleared.
    if (score > best_score) {
      best_score = score;
      best = &row;
      tied = false;
    } else if (score == best_score) {
      // This also happens at the start, when a row scores 0 and the best is still 0. The mark does
      // no harm there: it is cleared by the first row that scores, or dropped with the whole
      // result below.
      tied = true;
    }
  }
  // A single phrase is too little to go by, as many are shared: "mai" alone gives one point each
  // to the fr, de and pt rows. The empty result also discards the row and the tie mark gathered so
  // far.
  if (best_score < 2) return {};
  return {best, tied};
}

}  // namespace

// Always gives a code. "en" means that no other language reached two phrases, not that English
// phrases were found. A tie goes to the earlier row without notice; language_told() is the one to
// ask when that matters. If joined_lines is given it is searched in place of lower_lines, so it
// has to be built from the same lines.
std::string detect_language(std::span<const std::string> lower_lines, const JoinedLines* joined_lines) {
  // The joined text is built here only when the caller did not bring one, which saves joining the
  // same lines twice. std::in_place constructs it directly inside the optional. It is a named
  // local so that it lives until the search below is done.
  const std::optional<JoinedLines> own =
      joined_lines ? std::nullopt : std::optional<JoinedLines>(std::in_place, lower_lines);
  // *own is read only if joined_lines is null, which is exactly when own holds a value. Both
  // branches name existing objects of the same const type, so the chosen one is passed without a
  // copy.
  const LanguageProfile* best = most_phrases(joined_lines ? *joined_lines : *own, false).row;
  return best ? std::string(best->code) : "en";
}

// The stricter counterpart of detect_language(): English has to earn its points like the others,
// and an empty string is returned when no language stands out. A text with just "合同" and "到期日"
// gives 2 to both the zh-Hans and the zh-Hant row, so the answer here is empty, while
// detect_language() returns "zh-Hans", the earlier of the two.
std::string language_told(std::span<const std::string> lower_lines) {
  // Two languages as often (a page in German and English) tell neither.
  const MostPhrases most = most_phrases(JoinedLines(lower_lines), true);
  // Both conditions are needed: row is null below two phrases, and a tied row is merely the first
  // of several equals. The code is copied into a string, so the result does not depend on the
  // table.
  return most.row && !most.tied ? std::string(most.row->code) : std::string();
}

}  // namespace tarnel::rules
