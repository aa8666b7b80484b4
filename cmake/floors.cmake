# The floors of src/: which folders each holds and which lower floors it may
# include. A floor may include itself and what it lists here, nothing else;
# cmake/check_floors.cmake enforces it at every build. ARCHITECTURE.md draws it.
set(MERVANE_FLOORS base db net config directory papers server admin service)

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

set(MERVANE_FLOOR_server_DIRS front routes web)
set(MERVANE_FLOOR_server_USES base db net config directory papers)

set(MERVANE_FLOOR_admin_DIRS admin)
set(MERVANE_FLOOR_admin_USES base db config directory papers)

set(MERVANE_FLOOR_service_DIRS service)
set(MERVANE_FLOOR_service_USES base db net config directory server admin)
