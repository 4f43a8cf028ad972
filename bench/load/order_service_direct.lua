-- wrk: the two requests one get_order_book call makes (book, then prices), sent straight to the
-- order service, alternating. The asset id comes from the environment (BENCH_ASSET_ID).
local asset = os.getenv("BENCH_ASSET_ID")
local paths = { "/v1/book?asset_id=" .. asset, "/v1/prices?asset_id=" .. asset }
local counter = 0

request = function()
  counter = counter + 1
  return wrk.format("GET", paths[(counter % 2) + 1])
end
