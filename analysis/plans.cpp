// Execution plans. (stub)
#include "analysis/resprof.h"

namespace quantrel {


void ResProf::convertInterim2Permanent(Sym key) { interimPlans.erase(key); }
int64_t ResProf::comparePlans(const std::vector<PlanLine>&, const std::vector<PlanLine>&) { return 0; }
std::string ResProf::getPlanHash(std::string_view, const std::vector<PlanLine>&) { return {}; }

}  // namespace quantrel
