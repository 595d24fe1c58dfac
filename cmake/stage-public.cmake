# Stages the files the views are served unchanged: the portraits now, the
# fonts once the shared style sheet declares them.
file(REMOVE_RECURSE ${WEB_PUBLIC})
file(MAKE_DIRECTORY ${WEB_PUBLIC})
if(EXISTS ${ART_DIR}/banana)
  file(COPY ${ART_DIR}/banana DESTINATION ${WEB_PUBLIC})
endif()
