#pragma once

#include "StandinProcess.h"

namespace testsupport {

// Loads tests/fixtures/product-demo.sql into the server as sa: the product registry ymzt
// in master and the tvx_* product databases with their settings tables s_data.
void loadProductDemoData(const StandinProcess& server);

} // namespace testsupport
