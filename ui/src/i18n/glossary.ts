// Document-type names in the seven languages, columns in PATTERN_LANGUAGES
// order (fr, es, de, ja, ko, zh-Hans, zh-Hant). Each name is its type's
// alone in its language: the naming rules hold one rule per type, and two
// types of one name (Pay Stub and Payslip, Quote and Estimate) would show as
// two rules nothing tells apart.
export const DOC_TYPE_GLOSSARY: readonly (readonly [string, string, string, string, string, string, string, string])[] = [
  ["Invoice", "Facture", "Factura", "Rechnung", "請求書", "청구서", "发票", "發票"],
  ["Bill", "Facture de service", "Recibo de servicio", "Abrechnung", "請求明細", "고지서", "账单", "帳單"],
  ["Receipt", "Reçu", "Recibo", "Quittung", "領収書", "영수증", "收据", "收據"],
  ["Statement", "Relevé", "Extracto", "Kontoauszug", "明細書", "명세서", "对账单", "對帳單"],
  ["Tax Document", "Document fiscal", "Documento fiscal", "Steuerdokument", "税務書類", "세금 서류", "税务文件", "稅務文件"],
  ["Tax Return", "Déclaration de revenus", "Declaración de impuestos", "Steuererklärung", "確定申告書", "세금 신고서", "纳税申报表", "報稅單"],
  ["Payment Confirmation", "Confirmation de paiement", "Confirmación de pago", "Zahlungsbestätigung", "支払い確認", "결제 확인서", "付款确认", "付款確認"],
  ["Order Confirmation", "Confirmation de commande", "Confirmación de pedido", "Bestellbestätigung", "注文確認", "주문 확인서", "订单确认", "訂單確認"],
  ["Expense Report", "Note de frais", "Informe de gastos", "Spesenabrechnung", "経費精算書", "경비 정산서", "报销单", "報銷單"],
  ["Agreement", "Contrat", "Contrato", "Vertrag", "契約書", "계약서", "合同", "合約"],
  ["Pay Stub", "Bulletin de paie", "Nómina", "Gehaltsabrechnung", "給与明細書", "급여명세서", "工资单", "薪資單"],
  ["Payslip", "Fiche de paie", "Recibo de nómina", "Lohnzettel", "賃金明細書", "임금명세서", "工资条", "薪資條"],
  ["Quote", "Devis", "Presupuesto", "Angebot", "見積書", "견적서", "报价单", "報價單"],
  ["Estimate", "Estimation", "Estimación", "Kostenvoranschlag", "概算見積書", "개산 견적서", "估价单", "估價單"],
  ["Photo", "Photo", "Foto", "Foto", "写真", "사진", "照片", "照片"],
  ["Purchase Agreement", "Promesse d'achat", "Contrato de compraventa", "Kaufvertrag", "売買契約書", "매매 계약서", "购房合同", "買賣合約"],
  ["Listing Agreement", "Mandat de vente", "Contrato de corretaje", "Maklervertrag", "媒介契約書", "중개 계약서", "委托销售协议", "委託銷售合約"],
  ["Lease", "Bail", "Contrato de arrendamiento", "Mietvertrag", "賃貸借契約書", "임대차 계약서", "租赁合同", "租賃合約"],
  ["Disclosure", "Déclaration du vendeur", "Declaración del vendedor", "Offenlegung", "重要事項説明", "고지 사항", "披露声明", "揭露聲明"],
  ["Inspection Report", "Rapport d'inspection", "Informe de inspección", "Inspektionsbericht", "住宅診断報告書", "점검 보고서", "验房报告", "驗屋報告"],
  ["Amendment", "Avenant", "Enmienda", "Nachtrag", "変更契約書", "변경 계약서", "补充协议", "增補協議"],
  ["Closing Statement", "Relevé de clôture", "Liquidación de cierre", "Abschlussabrechnung", "決済明細書", "잔금 정산서", "成交结算单", "交屋結算單"],
  ["Bill of Sale", "Acte de vente", "Comprobante de venta", "Kaufbeleg", "売渡証", "매도증서", "销售单据", "買賣單據"],
  ["Buyers Order", "Bon de commande client", "Orden de compra", "Kaufauftrag", "注文書", "구매 주문서", "购车订单", "購車訂單"],
  ["Title", "Certificat de propriété", "Título de propiedad", "Fahrzeugbrief", "所有権証書", "소유권 증서", "产权证书", "所有權證書"],
  ["Registration", "Immatriculation", "Registro del vehículo", "Zulassung", "登録証", "등록증", "车辆登记", "車輛登記"],
  ["Credit Application", "Demande de crédit", "Solicitud de crédito", "Kreditantrag", "ローン申込書", "신용 신청서", "信贷申请", "信貸申請"],
  ["Trade-In Appraisal", "Évaluation de reprise", "Tasación de permuta", "Inzahlungnahme-Bewertung", "下取り査定書", "보상 판매 감정서", "置换评估", "舊車折價評估"],
  ["Warranty", "Garantie", "Garantía", "Garantie", "保証書", "보증서", "保修", "保固"],
  ["Odometer Statement", "Déclaration de kilométrage", "Declaración de kilometraje", "Kilometerstandserklärung", "走行距離証明", "주행거리 확인서", "里程声明", "里程聲明"],
];
