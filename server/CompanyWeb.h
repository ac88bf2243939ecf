#pragma once
// What a company's own web address answers besides the backend (the sign-in row names this server as
// that address): the inspection report page and the purchase-order id look-up. Neither asks for a
// session.
#include "CompanyData.h"
#include "HttpBasics.h"

struct RecordedRequest;

namespace CompanyWeb {

// "/reporting/GetInspectionReport?Database=..&SO_SITE_HAZARD_HDR_ID=..": an HTML page of the
// inspection, with the checklist the field user sent, or for a sample inspection its asset class's
// checklist, all passed.
Reply inspectionReport(const RecordedRequest& rec, const CompanyData& data);

// "/AP/GetPOID/<number>?ID=<company id>": {"PO_ID": ..} of the purchase order of that number.
Reply purchaseOrderId(const RecordedRequest& rec, const CompanyData& data);

} // namespace CompanyWeb
