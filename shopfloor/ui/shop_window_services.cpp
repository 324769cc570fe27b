/*
 * Holds the one shared set of window services, initially empty.
 */
#include "shopfloor/ui/shop_window_services.h"

ShopWindowServices& GetShopWindowServices() {
    static ShopWindowServices services;
    return services;
}
