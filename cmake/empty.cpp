// placeholder translation unit for a folder that has no module yet
