# The movie player kind shows its movies through the movie output of ui/media.
target_link_libraries(ui_players PUBLIC ui_media)
