namespace talven_platform_stub {}
