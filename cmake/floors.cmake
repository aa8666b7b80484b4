# The floors of src/: which folders each holds and which lower floors it may
# include. A floor may include itself and what it lists here, nothing else;
# cmake/check_floors.cmake enforces it at every build. ARCHITECTURE.md draws it.
set(MERVANE_FLOORS base db net config directory papers front routes web table admin service)

set(MERVANE_FLOOR_base_DIRS base)
set(MERVANE_FLOOR_base_USES "")

set(MERVANE_FLOOR_db_DIRS db)
set(MERVANE_FLOOR_db_USES base)

set(MERVANE_FLOOR_net_DIRS net)
set(MERVANE_FLOOR_net_USES base)

set(MERVANE_FLOOR_config_DIRS config)
set(MERVANE_FLOOR_config_USES base)

set(MERVANE_FLOOR_papers_DIRS papers)
set(MERVANE_FLOOR_papers_USES base db)

# The school's directory (LDAP): sign-in and the class lists.
set(MERVANE_FLOOR_directory_DIRS directory)
set(MERVANE_FLOOR_directory_USES base config)

# The server: the road of both listeners and what handlers see (front), the
# tablets' routes (routes), the browsers' HTTP, pages and own routes (web),
# and the table that lists the routes of both and builds a server with them.
set(MERVANE_FLOOR_front_DIRS front)
set(MERVANE_FLOOR_front_USES base db net config)

set(MERVANE_FLOOR_routes_DIRS routes)
set(MERVANE_FLOOR_routes_USES base db net config directory papers front)

set(MERVANE_FLOOR_web_DIRS web)
set(MERVANE_FLOOR_web_USES base db net config directory papers front routes)

set(MERVANE_FLOOR_table_DIRS table)
set(MERVANE_FLOOR_table_USES base db net config directory papers front routes web)

set(MERVANE_FLOOR_admin_DIRS admin)
set(MERVANE_FLOOR_admin_USES base db config directory papers)

set(MERVANE_FLOOR_service_DIRS service)
set(MERVANE_FLOOR_service_USES base db net config directory papers front routes web table admin)
