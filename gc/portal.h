#pragma once
// Portals: the global environment carried to a file and back. Collector
// builds write text portals (portal_text.cpp), the lite build heap images
// (portal_image.cpp).

#include "core/value.h"

Value bi_portal_save(Value args);
Value bi_portal_resume(Value args);
