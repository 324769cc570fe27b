/*
 * Holds the one services object, built on first call and shared.
 */
#include "jobs/ui/job_window_services.h"

JobWindowServices& GetJobWindowServices() {
    static JobWindowServices services;
    return services;
}
